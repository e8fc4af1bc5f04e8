#pragma once
// Every text of the runtime's own controls and pages, in English and in Persian, in one table:
// the notices, the context menu's item, the question before closing, the download notices and
// the runtime pages that stand in for a page that could not be shown. Page content is the page's
// business; these are the runtime's. A text marked "%s" is a pattern for g_strdup_printf; one
// with {{host}} is filled by the runtime page with the host of its address.

#include <string>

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
};

// `text` in `language`.
std::string ui_text(UiText text, UiLanguage language);

}  // namespace shell
