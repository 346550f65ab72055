// A base header that reaches up to the top: the check must refuse it.
#pragma once
#include "app/top.h"
