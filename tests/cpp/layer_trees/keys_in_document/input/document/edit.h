#pragma once
#include "input/keys/keys.h"
