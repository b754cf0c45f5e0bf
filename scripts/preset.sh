# SPDX-License-Identifier: MIT
# Sourced by the scripts once they have set $here (the source folder): the
# CMake preset they build with and its build folder. $MFF_PRESET names the
# preset of CMakePresets.json (dev when unset); $MFF_BUILD_DIR overrides its
# folder, which is otherwise the preset's own: ./build for dev, ./build-NAME
# for the others. $target is what the build makes: everything, but with
# tsan only the tests that run threads, the one part that build checks.
preset="${MFF_PRESET:-dev}"
case "$preset" in
  dev) build="$here/build" ;;
  *) build="$here/build-$preset" ;;
esac
build="${MFF_BUILD_DIR:-$build}"
case "$preset" in
  tsan) target=mff_thread_tests ;;
  *) target=all ;;
esac
