#pragma once
/**
 * @file thread_heaps.h
 * How malloc spreads a window process's threads over its heaps.
 */

namespace brevolt {

/**
 * Gives every thread of the process a malloc heap (arena) of its own. By default malloc
 * makes at most eight arenas a processor and then has threads share them, the main
 * thread's among them: with twenty walkers on two processors the window thread then
 * waits for the lock of its arena while a walker of the lowest priority, set aside by
 * the scheduler, holds it. Call at the start of main(), before any other thread starts.
 */
void giveThreadsTheirOwnHeaps();

}  // namespace brevolt
