#pragma once
#include "../front_end.hpp"
