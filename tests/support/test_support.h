// Shared helpers for tests.
#pragma once
#include <string>

// A private folder for this test process (home, registry and station live in it).
const std::string& TestRoot();
