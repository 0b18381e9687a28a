// The test programs' data files (the fuzz target has none).
#include <gtest/gtest.h>

#include "tests/test_support.h"

bytes sample_text() {
    auto b = read_file(std::string(ICV_TEST_DATA_DIR) + "/sample.txt");
    if (!b) ADD_FAILURE() << "tests/data/sample.txt is missing";
    return b.value_or(bytes{});
}
