#pragma once
// Every text of the runtime's own controls and pages, in English and in Persian, in one table:
// the notices, the context menu's item, the question before closing, the download notices and
// the runtime pages that stand in for a page that could not be shown. Page content is the page's
// business; these are the runtime's. A text marked "%s" is a pattern for g_strdup_printf or
// fill_text; one with {{host}} is filled by the runtime page with the host of its address.

#include <initializer_list>
#include <string>
#include <string_view>

#include "shell/runtime/ui_language.h"

namespace shell {

enum class UiText {
  NotResponding,
  Reload,
  Wait,
  NoHandler,
  AddressTooLong,
  OpenLinkInBrowser,
  DownloadsUnderWay,
  DownloadsUnderWayDetail,
  KeepDownloading,
  CloseAnyway,
  TryAgain,
  OfflineTitle,
  OfflineMessage,
  OfflineNote,
  UnreachableTitle,
  UnreachableMessage,
  UnreachableNote,
  CertificateTitle,
  CertificateMessage,
  CertificateNote,
  CrashedTitle,
  CrashedMessage,
  CrashedNote,
  CrashedAgainTitle,
  CrashedAgainMessage,
  CrashedAgainNote,
  DownloadDone,
  DownloadFailed,
  OpenDownload,
  ShowInFolder,
  CannotOpenDownload,
  SandboxOff,
  ForeignPage,
  BackToService,
  GoBack,
  UnreachableForeignTitle,
  UnreachableForeignNote,
  PrintFailed,
  FindInPage,
  NoMatches,
  PreviousMatch,
  NextMatch,
  DataNotKept,
  DataReset,
  DataUnsaved,
  DataNotPrivate,
  NetworkProcessEnded,
  EngineFailedTitle,
  EngineFailedMessage,
  DownloadQuestion,
  DownloadQuestionFromAPage,
  DownloadAllow,
  DownloadRefuse,
  // The download notice's running line: sizes, the time left, what has arrived; its Cancel.
  SizeBytes,
  SizeKilobytes,
  SizeMegabytes,
  SizeGigabytes,
  FewSecondsLeft,
  OneSecondLeft,
  SecondsLeft,
  OneMinuteLeft,
  MinutesLeft,
  OneHourLeft,
  HoursLeft,
  ReceivedOfTotal,
  ReceivedOfTotalTimeLeft,
  Cancel,
  DownloadCancelled,
  // The question of a page's beforeunload.
  LeavePageQuestion,
  LeavePageDetail,
  StayOnPage,
  LeavePage,
};

// `text` in `language`.
std::string ui_text(UiText text, UiLanguage language);

// `pattern` with each "%s" replaced by the next of `values`, in order, as g_strdup_printf would,
// without its risk: a value is never read as a pattern, and a missing one leaves the "%s".
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace shell
