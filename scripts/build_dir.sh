# Sourced by the build scripts. Ninja builds a fresh directory; one that was configured
# before keeps its generator, since CMake refuses to change it.
generator_for() {  # generator_for DIR: the -G option a configure of DIR needs, if any
  [ -f "$1/CMakeCache.txt" ] || echo "-G Ninja"
}
