// WindowsSharePlatform::ShareFile in this process, against the simulated sheet built beside
// this test: apartment handling, owner-window failures, ownership of onReady, how a failed data
// request or a failed Show ends the share, and the bound on the sharing phase.
#include "worker/windows_share_platform.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "harness/sim_session.h"
#include "support/unique_resource.h"

namespace quibshare {
namespace {

using std::chrono::milliseconds;

class SharePlatform : public ::testing::Test {
 protected:
  ShareResult Share(std::function<void()> onReady = nullptr, milliseconds sharingBound = std::chrono::minutes(1)) {
    return WindowsSharePlatform(sharingBound).ShareFile(content_, std::move(onReady));
  }
  // Shares on a thread of its own, which is told to quit once `limit` has passed: a share that
  // keeps going fails its test within seconds instead of hanging it.
  ShareResult ShareWithin(milliseconds limit, milliseconds sharingBound) {
    ShareResult result;
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> threadId{0};
    std::thread sharing([&] {
      threadId = GetCurrentThreadId();
      result = Share(nullptr, sharingBound);
      SetEvent(done.Get());
    });
    if (WaitForSingleObject(done.Get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      PostThreadMessageW(threadId.load(), WM_QUIT, 0, 0);
    }
    sharing.join();
    return result;
  }

  test::SimSession sim_{test::SimScope::ThisProcess};
  std::wstring file_ = sim_.Folder().WriteFile(L"a.txt");
  ShareContent content_{{file_}, L"", L"", L"", std::nullopt};
};

TEST_F(SharePlatform, DestroysOnReadyOnEveryPath) {
  for (const wchar_t* fail : {L"", L"show:80070490", L"getforwindow-empty"}) {
    sim_.Set(L"FAIL", fail);
    const auto token = std::make_shared<int>(0);
    Share([token] {});
    EXPECT_EQ(token.use_count(), 1) << std::wstring(fail).size();
  }
}

// The sheet may ask on a thread of its own while the share ends: ShareFile returns only once
// onReady has returned there, and destroys it before it does.
TEST_F(SharePlatform, OnReadyOnAnotherThreadIsNeitherCutShortNorOutlived) {
  sim_.Set(L"REQUEST", L"thread");
  const auto token = std::make_shared<int>(0);
  std::atomic<bool> running{false};
  const ShareResult result = Share([token, &running] {
    running = true;
    Sleep(500);
    running = false;
  }, milliseconds(50));
  EXPECT_FALSE(running.load()) << "ShareFile returned while onReady ran";
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(result.code, S_OK);
  EXPECT_TRUE(sim_.WaitFor(L"complete 1")) << "the sheet's thread did not finish";
}

TEST_F(SharePlatform, GetForWindowWithoutAManagerIsAFailure) {
  sim_.Set(L"FAIL", L"getforwindow-empty");
  EXPECT_EQ(Share().code, E_FAIL);
}

LRESULT CALLBACK RefuseWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A hook refuses the window and leaves no error code: HRESULT_FROM_WIN32(0) would be S_OK.
TEST_F(SharePlatform, OwnerWindowRefusedWithoutAnErrorIsStillAFailure) {
  const HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseWindows, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const HRESULT result = Share().code;
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(result, E_FAIL) << std::hex << result;
  EXPECT_EQ(sim_.Record(L"show"), std::vector<std::wstring>{});
}

TEST_F(SharePlatform, KeepsAnApartmentTheThreadAlreadyHas) {
  HRESULT shared = E_PENDING;
  HRESULT again = E_PENDING;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    shared = Share().code;
    // Still in the multithreaded apartment: ShareFile must not have left it.
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(shared, S_OK);
  EXPECT_EQ(again, S_FALSE);
}

TEST_F(SharePlatform, LeavesTheApartmentItEntered) {
  EXPECT_EQ(Share().code, S_OK);
  // Had it stayed, this would be RPC_E_CHANGED_MODE.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

struct Resources {
  DWORD handles = 0;
  DWORD userObjects = 0;
  DWORD gdiObjects = 0;
};

Resources CountResources() {
  Resources counted;
  GetProcessHandleCount(GetCurrentProcess(), &counted.handles);
  counted.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  counted.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  return counted;
}

TEST_F(SharePlatform, TwoHundredSharesLeakNothing) {
  sim_.Set(L"END_AFTER", L"0");
  ASSERT_EQ(Share().code, S_OK);  // loads and caches what every later share reuses
  const Resources before = CountResources();
  for (int i = 0; i < 200; ++i) {
    sim_.Set(L"FAIL", i % 4 == 3 ? L"show:80070490" : L"");
    const HRESULT expected = i % 4 == 3 ? static_cast<HRESULT>(0x80070490) : S_OK;
    ASSERT_EQ(Share([] {}).code, expected) << i;
  }
  const Resources after = CountResources();
  EXPECT_EQ(after.handles, before.handles);
  EXPECT_EQ(after.userObjects, before.userObjects);
  EXPECT_EQ(after.gdiObjects, before.gdiObjects);
  EXPECT_EQ(sim_.Subscribed(), std::vector<std::wstring>{});
}

std::string Describe(const ShareResult& result) {
  char text[64] = {};
  std::snprintf(text, sizeof text, "failure %d code %08lX end %d ", static_cast<int>(result.failure),
                static_cast<unsigned long>(result.code), static_cast<int>(result.outcome.end));
  const std::wstring names = result.outcome.target + L"|" + result.outcome.app;
  return text + std::string(names.begin(), names.end());
}


// The sheet may ask inside Show and Show fail afterwards; a request may fail. Only the sheet
// having the file counts as shared; a failed request is told at once with its own code.
TEST_F(SharePlatform, AFailedShowOrRequestEndsTheShareAsTheSheetLeftIt) {
  using Failure = ShareResult::Failure;
  struct Case {
    const wchar_t* request;
    const wchar_t* fail;
    Failure failure;
    HRESULT code;
  };
  const Case cases[] = {
      {L"inside-then-fail:80004005", L"", Failure::None, S_OK},
      {L"inside-then-fail:80004005", L"empty-data", Failure::DataRequest, E_POINTER},
      {L"after", L"show:80070490", Failure::Platform, static_cast<HRESULT>(0x80070490)},
      {L"after", L"empty-request", Failure::DataRequest, E_POINTER},
      {L"inside", L"empty-properties", Failure::DataRequest, E_POINTER},
      {L"after", L"no-package4", Failure::DataRequest, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    sim_.Set(L"REQUEST", c.request);
    sim_.Set(L"FAIL", c.fail);
    int ready = 0;
    const auto start = std::chrono::steady_clock::now();
    const ShareResult result = Share([&ready] { ++ready; });
    const auto took = std::chrono::steady_clock::now() - start;
    const std::wstring name = std::wstring(c.request) + L" " + c.fail;
    EXPECT_EQ(static_cast<int>(result.failure), static_cast<int>(c.failure)) << std::string(name.begin(), name.end());
    EXPECT_EQ(result.code, c.code) << std::string(name.begin(), name.end());
    EXPECT_EQ(ready, c.failure == Failure::None ? 1 : 0);
    EXPECT_LT(took, std::chrono::seconds(5)) << "a failed request must not wait for the deadline";
  }
  EXPECT_EQ(sim_.Subscribed(), std::vector<std::wstring>{});
}

// After "Copy link" the sheet reports no end at all: the share ends by itself at its bound,
// cleans up as when the sheet goes away, and still counts as shared.
TEST_F(SharePlatform, ShareWithoutAnEndEventEndsAtItsBound) {
  sim_.Set(L"END", L"none");
  const auto start = std::chrono::steady_clock::now();
  const ShareResult result = ShareWithin(std::chrono::seconds(5), milliseconds(400));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Describe(result), Describe(ShareResult::Shared({ShareEnd::Ended, L"", L""})));
  EXPECT_GE(took, milliseconds(400));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(sim_.Record(L"complete"), std::vector<std::wstring>{});
  EXPECT_EQ(sim_.Record(L"remove"),
            (std::vector<std::wstring>{L"remove TargetApplicationChosen 0 2", L"remove DataRequested 0 1",
                                       L"remove ShareCanceled 1 2", L"remove ShareCompleted 1 1"}));
}

// How the share ended, as the sheet told it: completion with its target, cancellation, or the
// sheet going away without a word; the chosen app whenever the sheet named one.
TEST_F(SharePlatform, TellsHowTheShareEnded) {
  struct Case {
    const wchar_t* end;
    const wchar_t* target;
    const wchar_t* app;
    ShareOutcome outcome;
  };
  const Case cases[] = {
      {L"complete", L"Mail_8wekyb3d8bbwe!App", L"Mail", {ShareEnd::Completed, L"Mail_8wekyb3d8bbwe!App", L"Mail"}},
      {L"complete", L"", L"", {ShareEnd::Completed, L"", L""}},
      {L"cancel", L"", L"Mail", {ShareEnd::Canceled, L"", L"Mail"}},
      {L"destroy-window", L"", L"Nearby sharing", {ShareEnd::Ended, L"", L"Nearby sharing"}},
      {L"quit", L"", L"", {ShareEnd::Ended, L"", L""}},
  };
  for (const Case& c : cases) {
    sim_.Set(L"END", c.end);
    sim_.Set(L"TARGET", c.target);
    sim_.Set(L"APP", c.app);
    EXPECT_EQ(Describe(Share()), Describe(ShareResult::Shared(c.outcome))) << c.end;
  }
  EXPECT_EQ(sim_.Subscribed(), std::vector<std::wstring>{});
}

// The link is made before Show; one the platform will not take is the host's mistake.
TEST_F(SharePlatform, ALinkThePlatformRefusesIsRejectedBeforeTheSheet) {
  struct Case {
    const wchar_t* url;
    const wchar_t* fail;
    ShareResult::Failure failure;
    HRESULT code;
  };
  const Case cases[] = {
      {L"https://example.com/", L"", ShareResult::Failure::None, S_OK},
      {L"https:/example.com", L"", ShareResult::Failure::WebLink, E_INVALIDARG},
      {L"https://example.com/", L"createuri:80070057", ShareResult::Failure::WebLink, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    sim_.NewRecord();
    sim_.Set(L"FAIL", c.fail);
    content_.url = c.url;
    const ShareResult result = Share();
    EXPECT_EQ(static_cast<int>(result.failure), static_cast<int>(c.failure)) << c.url;
    EXPECT_EQ(result.code, c.code) << c.url;
    EXPECT_EQ(sim_.Record(L"show").size(), c.failure == ShareResult::Failure::None ? 1u : 0u) << c.url;
  }
}

// A share without a file: the package holds only the text and the link, no storage items at all,
// and no file is opened. Its title is the host's; else the link's host as the platform's Uri
// reads it; else the text's first line that holds more than blanks, trimmed and cut to 64 units
// but never inside a surrogate pair; else "Shared text".
TEST_F(SharePlatform, AShareWithoutAFileGivesOnlyItsTextAndLink) {
  const std::wstring a62(62, L'a');
  const std::wstring a63(63, L'a');
  const std::wstring b64(64, L'b');
  const std::wstring smile = L"\xD83D\xDE00";
  struct Case {
    std::wstring title;
    std::wstring text;
    std::wstring url;
    std::wstring sheetTitle;
  };
  const Case cases[] = {
      {L"", L"", L"https://example.com:8080/a?b", L"example.com"},
      {L"", L"", L"https://me:secret@Docs.Example.COM/#top", L"docs.example.com"},
      {L"Given", L"Some text", L"https://example.com/", L"Given"},
      {L"", L"Read this", L"https://example.com/", L"example.com"},
      // The link names no host: the text decides, and without one the fixed title.
      {L"", L"Read this\nand more", L"file:///C:/a.txt", L"Read this"},
      {L"", L"", L"file:///C:/a.txt", L"Shared text"},
      {L"", L"  \t \r\n   \n  Hello there \t\r\nmore", L"", L"Hello there"},
      {L"", a63 + smile + L"z", L"", a63},
      {L"", a62 + smile + L"z", L"", a62 + smile},
      {L"", b64 + L"c", L"", b64},
      {L"", L" \t\r\n ", L"", L"Shared text"},
  };
  for (const Case& c : cases) {
    sim_.NewRecord();
    content_ = {{}, c.title, c.text, c.url, std::nullopt};
    const std::string name(c.sheetTitle.begin(), c.sheetTitle.end());
    ASSERT_EQ(Share().code, S_OK) << name;
    EXPECT_EQ(sim_.Record(L"title"), std::vector<std::wstring>{L"title 1 " + c.sheetTitle}) << name;
    // The record is one line per line: a text's first line is all it shows.
    const std::vector<std::wstring> text = sim_.Record(L"text");
    EXPECT_EQ(text, c.text.empty() ? std::vector<std::wstring>{}
                                   : std::vector<std::wstring>{L"text 1 " + c.text.substr(0, c.text.find(L'\n'))})
        << name;
    EXPECT_EQ(sim_.Record(L"weblink"),
              c.url.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"weblink 1 " + c.url})
        << name;
    EXPECT_EQ(sim_.Record(L"SetStorageItems"), std::vector<std::wstring>{}) << name;
    EXPECT_EQ(sim_.Record(L"open"), std::vector<std::wstring>{}) << name;
    EXPECT_EQ(sim_.Record(L"unexpected"), std::vector<std::wstring>{}) << name;
  }
}

// The owner window sits at the centre of the host's rectangle, so the sheet opens over the host.
TEST_F(SharePlatform, OwnerWindowGoesToTheCentreOfTheAnchor) {
  struct Case {
    std::optional<Anchor> anchor;
    const wchar_t* at;
  };
  const Case cases[] = {
      {std::nullopt, L" at=0,0 "},
      {Anchor{100, 200, 51, 41}, L" at=125,220 "},
      {Anchor{-1920, -300, 1920, 1080}, L" at=-960,240 "},
      // The centre of an anchor at the far edge is held to the 32-bit range.
      {Anchor{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, L" at=2147483647,2147483647 "},
  };
  for (const Case& c : cases) {
    sim_.NewRecord();
    content_.anchor = c.anchor;
    ASSERT_EQ(Share().code, S_OK);
    const std::vector<std::wstring> windows = sim_.Record(L"window ");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows.front().find(c.at), std::wstring::npos) << windows.front();
  }
}

}  // namespace
}  // namespace quibshare
