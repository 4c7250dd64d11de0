// Shared helpers of the library tests.
#pragma once
