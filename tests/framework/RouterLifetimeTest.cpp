// The end of a binding: a window refused at WM_CREATE or destroyed, with
// whatever the platform sends afterwards, and objects that delete
// themselves at those points. The router is driven by hand with the
// sequences each platform delivers (CE sends no nonclient messages; the
// desktop wraps creation and destruction in them), on a window whose own
// procedure is the default one, so only these calls reach the router; then
// the same ends through the platform's own CreateWindowExW and
// DestroyWindow.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "framework/Router.h"
#include "framework/WindowSlot.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

// A window object that logs what reaches it and, when told to, deletes
// itself where an object may: in OnCreate when it refuses, in WindowProc
// at WM_DESTROY. The log outlives it.
class SelfDeletingWindow : public WindowObject {
 public:
  SelfDeletingWindow(std::vector<std::string>& log, LRESULT createResult, bool deleteItself)
      : log_(log), createResult_(createResult), deleteItself_(deleteItself) {}
  ~SelfDeletingWindow() override { log_.push_back("deleted"); }

  LRESULT OnCreate(CREATESTRUCTW*) override {
    log_.push_back("OnCreate");
    LRESULT result = createResult_;
    if (result == -1 && deleteItself_) delete this;
    return result;
  }
  void OnTimer(WPARAM) override { log_.push_back("OnTimer"); }
  LRESULT OnNotify(WPARAM, LPARAM) override {
    log_.push_back("OnNotify");
    return 0;
  }
  void OnCommand(WPARAM, LPARAM) override { log_.push_back("OnCommand"); }
  void OnInitMenuPopup(WPARAM, uint32_t) override { log_.push_back("OnInitMenuPopup"); }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
    log_.push_back("WindowProc " + std::to_string(message));
    if (message == WM_DESTROY && deleteItself_) delete this;
    return 0;
  }

 private:
  std::vector<std::string>& log_;
  LRESULT createResult_;
  bool deleteItself_;
};

const std::string kSawDestroy = "WindowProc " + std::to_string(WM_DESTROY);

// The messages each platform sends a window of the class around its
// WM_CREATE and after it, as far as the router sees them.
struct Sequence {
  const char* name;
  std::vector<UINT> beforeCreate;
  bool refused;             // OnCreate answers -1
  std::vector<UINT> after;  // what the platform sends once WM_CREATE returned
};

const Sequence kSequences[] = {
    {"CE: refused, then nothing", {}, true, {}},
    {"CE: refused, then WM_DESTROY", {}, true, {WM_DESTROY}},
    {"desktop: refused, then WM_NCDESTROY",
     {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE},
     true,
     {WM_NCDESTROY}},
    {"refused, then WM_DESTROY and WM_NCDESTROY", {WM_NCCREATE}, true, {WM_DESTROY, WM_NCDESTROY}},
    {"CE: created, then destroyed", {}, false, {WM_USER, WM_DESTROY}},
    {"desktop: created, then destroyed",
     {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE},
     false,
     {WM_USER, WM_DESTROY, WM_NCDESTROY}},
};

class RouterLifetimeTest : public FrameworkTest {
 protected:
  // Feeds `sequence` to the router for `window` with `object` as the
  // creation parameter; returns WM_CREATE's answer.
  static LRESULT Feed(HWND window, const Sequence& sequence, WindowObject* object) {
    CREATESTRUCTW create = {};
    create.lpCreateParams = object;
    create.lpszName = WSTR("");
    create.lpszClass = g_appName;
    LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    for (UINT message : sequence.beforeCreate) {
      MINMAXINFO limits = {};
      RECT frame = {};
      LPARAM lParam = createParam;
      if (message == WM_GETMINMAXINFO) lParam = reinterpret_cast<LPARAM>(&limits);
      if (message == WM_NCCALCSIZE) lParam = reinterpret_cast<LPARAM>(&frame);
      (void)RouterWindowProc(window, message, 0, lParam);
    }
    LRESULT answer = RouterWindowProc(window, WM_CREATE, 0, createParam);
    for (UINT message : sequence.after) (void)RouterWindowProc(window, message, 0, 0);
    return answer;
  }

  // After the sequence: the window's storage no longer leads to an object
  // (the calls each test makes next show that nothing else does).
  static void ExpectUnbound(HWND window) {
    EXPECT_EQ(ReadWindowSlot(window), nullptr) << "the window is still bound";
  }
};

TEST_F(RouterLifetimeTest, EachPlatformsSequenceEndsTheBindingOnce) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    HWND window = CreateByHand();
    RecordingWindow& object = NewObject();
    object.createResult = sequence.refused ? -1 : 0;
    EXPECT_EQ(Feed(window, sequence, &object), sequence.refused ? -1 : 0);

    std::vector<RoutedCall> expected = {
        {"OnCreate", 0, 0, object.calls.empty() ? 0 : object.calls[0].second}};
    if (!sequence.refused) {
      expected.push_back({"WindowProc", WM_USER, 0, 0});
      expected.push_back({"WindowProc", WM_DESTROY, 0, 0});
    }
    EXPECT_EQ(object.calls, expected) << "only the bound window's messages reach the object";
    EXPECT_EQ(object.hWindow, nullptr);
    ExpectUnbound(window);

    // Later calls for the same handle, and for no window at all, reach
    // the default procedure only.
    object.calls.clear();
    (void)RouterWindowProc(window, WM_USER + 1, 0, 0);
    (void)RouterWindowProc(nullptr, WM_USER + 2, 0, 0);
    EXPECT_TRUE(object.calls.empty());
  }
}

TEST_F(RouterLifetimeTest, ObjectDeletingItselfIsNotTouchedAfterwards) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    HWND window = CreateByHand();
    std::vector<std::string> log;
    SelfDeletingWindow* object = new (std::nothrow)
        SelfDeletingWindow(log, sequence.refused ? -1 : 0, /*deleteItself=*/true);
    ASSERT_NE(object, nullptr);
    // Under ASan a write to the deleted object ends the test here.
    EXPECT_EQ(Feed(window, sequence, object), sequence.refused ? -1 : 0);
    std::vector<std::string> expected = {"OnCreate", "deleted"};
    if (!sequence.refused) {
      expected = {"OnCreate", "WindowProc " + std::to_string(WM_USER), kSawDestroy, "deleted"};
    }
    EXPECT_EQ(log, expected);
    ExpectUnbound(window);
    // Under the test heap a deleted object's memory is overwritten: a call
    // that reached it would not return normally.
    (void)RouterWindowProc(nullptr, WM_USER, 0, 0);
    (void)RouterWindowProc(window, WM_USER + 1, 0, 0);
    EXPECT_EQ(log, expected) << "a call reached the deleted object";
  }
}

TEST_F(RouterLifetimeTest, ObjectThatStaysIsUnboundAfterWindowProcSawDestroy) {
  // The watch on a self-deleting object must not stop the router from
  // clearing hWindow of one that stays.
  HWND window = CreateByHand();
  std::vector<std::string> log;
  SelfDeletingWindow object(log, 0, /*deleteItself=*/false);
  EXPECT_EQ(Feed(window, kSequences[5], &object), 0);
  EXPECT_EQ(object.hWindow, nullptr);
  EXPECT_EQ(log.back(), kSawDestroy);
}

TEST_F(RouterLifetimeTest, NullCreationRecordBindsNothing) {
  HWND window = CreateByHand();
  EXPECT_EQ(RouterWindowProc(window, WM_CREATE, 0, /*lParam=*/0), -1)
      << "no record, no object: the window is refused";
  EXPECT_EQ(ReadWindowSlot(window), nullptr);
}

TEST_F(RouterLifetimeTest, UnbindingEmptiesTheWholeCache) {
  // After an unbinding a call with a null window must not find the
  // unbound object through the cache's other half.
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_EQ(RouterWindowProc(window, WM_DESTROY, 0, 0), 0);
  object.calls.clear();
  EXPECT_EQ(RouterWindowProc(nullptr, WM_USER, 0, 0), 0);
  EXPECT_TRUE(object.calls.empty()) << "a call for no window reached the unbound object";
}

// The same ends through the platform itself: whatever it sends around
// them, the object that deletes itself is touched no more, and a later
// window reaches only its own object.
TEST_F(RouterLifetimeTest, PlatformRefusalAndDestructionOfSelfDeletingObjects) {
  struct Case {
    const char* name;
    LRESULT createResult;
  };
  constexpr Case cases[] = {{"refused at WM_CREATE", -1}, {"created, then destroyed", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    SelfDeletingWindow* object =
        new (std::nothrow) SelfDeletingWindow(log, c.createResult, /*deleteItself=*/true);
    ASSERT_NE(object, nullptr);
    HWND window = CreateHeadlessWindow(g_appName, g_hInstance, object);
    if (c.createResult == -1) {
      EXPECT_EQ(window, nullptr);
      EXPECT_EQ(log, (std::vector<std::string>{"OnCreate", "deleted"}));
    } else {
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(DestroyWindow(window));
      EXPECT_EQ(log, (std::vector<std::string>{"OnCreate", kSawDestroy, "deleted"}));
    }
    // A call for no window must not find the deleted object either.
    (void)RouterWindowProc(nullptr, WM_USER, 0, 0);

    RecordingWindow& next = NewObject();
    HWND later = CreateBound(next);
    SendMessageW(later, WM_USER, 0, 0);
    EXPECT_EQ(next.Messages(), std::vector<UINT>{WM_USER});
    EXPECT_EQ(log.back(), "deleted") << "the deleted object was reached again";
    DestroyWindow(later);
  }
}

}  // namespace
