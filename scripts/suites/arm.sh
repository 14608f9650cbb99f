# Sourced by scripts/test.sh: the Linux build and every Linux test for
# 32-bit ARM as on the handhelds (ARMv5TE, soft float: Debian's armel),
# run under qemu-user as an XScale PXA270.

arm_suite() {
  if ! command -v arm-linux-gnueabi-g++ >/dev/null || ! command -v qemu-arm >/dev/null ||
     [ ! -e /usr/arm-linux-gnueabi/lib/ld-linux.so.3 ]; then
    skip arm "g++-arm-linux-gnueabi qemu-user"
    return
  fi
  ctest_suite arm arm
}
extra_suites+=(arm_suite)
