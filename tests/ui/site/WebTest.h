#pragma once

#include "support/WebPageTesting.h"

// The site tests' name for the shared web-engine test helpers.
namespace WebTest = WebPageTesting;
