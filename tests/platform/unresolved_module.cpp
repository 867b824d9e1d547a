// A module that calls a function nothing defines: it must be refused when it is loaded.

extern "C" int qf_test_function_nobody_defines(int);

extern "C" {
__attribute__((visibility("default"))) int (*qf_unresolved_module_v1)(int)
    = [](int v) { return qf_test_function_nobody_defines(v); };
}
