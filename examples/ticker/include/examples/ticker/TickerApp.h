// A small program on the framework: a window bound to an object posts
// itself three ticks, then is destroyed and its object deleted at idle
// time; at exit the program writes its values under its own key, counting
// its launches there, and ends with code 7.
#pragma once

#include "framework/Application.h"

class TickerApp : public Application {
 public:
  int32_t Init(HINSTANCE instance, LPWSTR commandLineText, int32_t show) override;
  int32_t OnIdle(int32_t idleCount) override;
  int32_t Exit(int32_t result) override;
};
