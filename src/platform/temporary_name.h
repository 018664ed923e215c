#pragma once
/**
 * @file temporary_name.h
 * Names for files that are written beside their final place and renamed into it.
 */

#include <string>
#include <string_view>

namespace brevolt {

/**
 * A hidden name beside `name` for work in progress: "." + at most 160 bytes of `name` +
 * ".brevolt-" + purpose + "-" + eight random hex digits. It says nothing of whether the
 * name is free; callers create with O_EXCL or look first. Any thread.
 */
std::string temporaryNameFor(std::string_view name, std::string_view purpose);

}  // namespace brevolt
