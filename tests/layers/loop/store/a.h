// Two modules of one folder that include each other.
#pragma once
#include "store/b.h"
