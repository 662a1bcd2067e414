#pragma once
#include "input/run/editor.h"
