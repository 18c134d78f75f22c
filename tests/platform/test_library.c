/* Exports one function for the dynamic loader tests. */
__attribute__((visibility("default"))) int pf_test_answer(void) { return 42; }
