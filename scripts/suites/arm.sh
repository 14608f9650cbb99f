# Sourced by scripts/test.sh: the Linux build and every Linux test for
# 32-bit ARM (hard float), run under qemu-user.

arm_suite() {
  if ! command -v arm-linux-gnueabihf-g++ >/dev/null || ! command -v qemu-arm >/dev/null ||
     [ ! -e /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 ]; then
    skip arm "g++-arm-linux-gnueabihf qemu-user"
    return
  fi
  ctest_suite arm "$root/build/arm" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux.cmake" -DCMAKE_BUILD_TYPE=Debug
}
extra_suites+=(arm_suite)
