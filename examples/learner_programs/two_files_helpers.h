/*
 * Declares two functions; consume's by-value parameter is an owner separate from the caller's.
 */
#pragma once

#include "FredPtr.h"

void loseOne();
void consume(FredPtr p);
