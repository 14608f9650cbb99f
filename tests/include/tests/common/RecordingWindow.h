// Test helper: a WindowObject that logs each operation the router calls, with
// its arguments, and answers with scripted results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/WindowObject.h"

struct RoutedCall {
  std::string
      operation;  // "OnCreate", "OnTimer", "OnNotify", "OnCommand", "OnInitMenuPopup", "WindowProc"
  UINT message;   // WindowProc's message; 0 for the others
  WPARAM first;   // the first argument after the message
  LPARAM second;  // the second argument (position for OnInitMenuPopup)

  bool operator==(const RoutedCall& other) const {
    return operation == other.operation && message == other.message && first == other.first &&
           second == other.second;
  }
};

class RecordingWindow : public WindowObject {
 public:
  std::vector<RoutedCall> calls;
  LRESULT createResult = 0;
  LRESULT notifyResult = 0;
  LRESULT windowProcResult = 0;
  // Runs inside WindowProc, after the call is logged.
  std::function<void(RecordingWindow&, UINT, WPARAM, LPARAM)> onMessage;
  // Runs inside OnCreate, after the call is logged.
  std::function<void(RecordingWindow&)> onCreate;

  // Calls of WindowProc only, as their messages.
  std::vector<UINT> Messages() const {
    std::vector<UINT> messages;
    for (const RoutedCall& call : calls) {
      if (call.operation == "WindowProc") messages.push_back(call.message);
    }
    return messages;
  }

  LRESULT OnCreate(CREATESTRUCTW* createStruct) override {
    calls.push_back({"OnCreate", 0, 0, reinterpret_cast<LPARAM>(createStruct)});
    if (onCreate) onCreate(*this);
    return createResult;
  }
  void OnTimer(WPARAM timerId) override { calls.push_back({"OnTimer", 0, timerId, 0}); }
  LRESULT OnNotify(WPARAM controlId, LPARAM notification) override {
    calls.push_back({"OnNotify", 0, controlId, notification});
    return notifyResult;
  }
  void OnCommand(WPARAM command, LPARAM control) override {
    calls.push_back({"OnCommand", 0, command, control});
  }
  void OnInitMenuPopup(WPARAM menu, uint32_t position) override {
    calls.push_back({"OnInitMenuPopup", 0, menu, static_cast<LPARAM>(position)});
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    calls.push_back({"WindowProc", message, wParam, lParam});
    if (onMessage) onMessage(*this, message, wParam, lParam);
    return windowProcResult;
  }
};
