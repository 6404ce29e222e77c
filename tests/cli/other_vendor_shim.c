/* Preloaded into the quarn command to make it believe that the library was built for a
 * processor vendor no machine has, so its refusal can be tested on any machine. */
const char* quarn_get_expected_vendor(void);
const char* quarn_get_expected_vendor(void) { return "QuarnTestCPU"; }
