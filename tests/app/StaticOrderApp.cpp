// The application object of a program whose deferred-deletion list is
// defined in a translation unit linked after this one. The object's
// constructor adds an entry to the list: the entry survives only if the
// list exists before any dynamic initialiser runs, whatever the link order.

#include <stdio.h>

#include <new>

#include "framework/Application.h"
#include "framework/Globals.h"

namespace {

class Entry : public BaseObject {
 public:
  ~Entry() override {
    printf("entry added during static construction deleted\n");
    fflush(stdout);
  }
};

class StaticOrderApp : public Application {
 public:
  StaticOrderApp() {
    DeferredDeleteNode* node =
        new (std::nothrow) DeferredDeleteNode{nullptr, new (std::nothrow) Entry()};
    if (node != nullptr) g_deferredDeletes.Add(node);
  }
  int32_t Init(HINSTANCE, LPWSTR, int32_t) override { return 0; }
};

StaticOrderApp g_staticOrderApp;

}  // namespace

extern Application* const g_application = &g_staticOrderApp;
extern const WCHAR* const g_appName = WSTR("WrenfieldStaticOrder");
