#pragma once
#include "../run/editor.h"
