#pragma once
#include "store/a.h"
