// Shared helpers for tests.
#pragma once
#include <string>

#include "files.h"

// A private folder for this test process (home, registry and station live in it).
const std::string& TestRoot();
