// Storage of the test build's allocation-failure countdown.
extern "C" int icv_test_allocs_before_failure = -1;
