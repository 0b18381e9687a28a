// Storage of the test build's allocation hooks.
extern "C" {
int icv_test_allocs_before_failure = -1;
int icv_test_live_blocks = 0;
}
