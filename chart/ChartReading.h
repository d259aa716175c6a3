#pragma once
// The chart reads values as the rest of the program does: the reading functions live with the
// record table.

#include "records/ValueReading.h"
