#pragma once
#include "high.hpp"
