#pragma once
// The instruction edit engine's public interface.

#include "engine/edit/session.h"
