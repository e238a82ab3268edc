// The precompiled headers of the test programs: the tree's own set and
// GoogleTest, which every suite includes.
#pragma once

#include "qvprecompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
