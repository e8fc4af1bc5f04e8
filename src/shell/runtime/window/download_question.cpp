/*
 * Decides whether a download in a web view starts at once, and otherwise puts the choice to the
 * user in a notice. A record attached to the view links the steps: the policy handler adds the
 * addresses of main-frame responses about to become downloads, and source_of later matches a
 * download against them. watch_window_downloads has to come first, since without the record there
 * is nothing to judge by. The answer travels through a Question shared by both buttons and the
 * notice's destroy handler, and the first of them to speak settles it.
 */
#include "shell/runtime/window/download_question.h"

#include <deque>
#include <memory>

#include "shell/runtime/gobject_ptr.h"
#include "shell/runtime/texts.h"
#include "shell/runtime/ui_language.h"
#include "shell/runtime/window/download_origin.h"
#include "shell/runtime/window/navigation.h"
#include "shell/runtime/window/notice.h"

namespace shell {
namespace {

constexpr const char* kWindowDownloads = "shell-window-downloads";
// Main-frame downloads announced and not yet started: a few at most.
constexpr std::size_t kRememberedResponses = 16;

// Owned by the view as object data and freed with it. The gate is only borrowed, so it has to
// outlive the view.
struct WindowDownloads {
  const Gate* gate = nullptr;
  std::string label;
  std::string start_address;
  std::deque<std::string> main_frame_responses;
  GtkWidget* question = nullptr;  // weak: the notice that asks
};

// Null for a missing view as well as for one that was never watched; callers treat both alike.
WindowDownloads* window_downloads(WebKitWebView* view) {
  return view ? static_cast<WindowDownloads*>(g_object_get_data(G_OBJECT(view), kWindowDownloads))
              : nullptr;
}

// A response of the main frame that the engine will make a download of: one it cannot show, or
// one that asks to be saved.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    return FALSE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  // Only the first ten characters count, in either case: "Attachment; filename=a.pdf" matches,
  // "inline" does not. A response without the header is recorded only if its type cannot be shown.
  const bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
  if (!attachment && webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    return FALSE;
  }
  auto& downloads = *static_cast<WindowDownloads*>(data);
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  // Drops the oldest address, so announcements that no download ever claims cannot pile up: the
  // 17th pushes out the first.
  if (downloads.main_frame_responses.size() >= kRememberedResponses) {
    downloads.main_frame_responses.pop_front();
  }
  downloads.main_frame_responses.emplace_back(uri ? uri : "");
  return FALSE;  // the engine's own decision stands
}

std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::string referrer_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer ? referrer : "";
}

// What is known of the download's source; `main_frame` is taken from the window's list.
struct Source {
  std::string uri, referrer, top;
  bool main_frame = false;
  // The result borrows this object's strings, so the Source must stay alive while the view of it
  // is used.
  DownloadSource view() const { return {uri, referrer, main_frame, top}; }
};

Source source_of(WebKitDownload* download, WindowDownloads& downloads) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* top = view ? webkit_web_view_get_uri(view) : nullptr;
  Source source{request_uri(download), referrer_of(download), top ? top : "", false};
  auto& responses = downloads.main_frame_responses;
  for (auto it = responses.begin(); it != responses.end(); ++it) {
    if (*it == source.uri) {
      // One response accounts for one download. With the same address listed twice, the first
      // match goes and the second stays for another download; a repeated lookup needs an entry of
      // its own.
      responses.erase(it);
      source.main_frame = true;
      break;
    }
  }
  return source;
}

// The question waiting for its answer; it answers no when it goes unanswered.
struct Question {
  std::function<void(bool)> answer;
  void give(bool yes) {
    if (!answer) return;
    // The callback is moved out and the member cleared before the call, so a nested or later give
    // finds nothing to run and the answer is given once.
    const auto once = std::move(answer);
    answer = nullptr;
    once(yes);
  }
  ~Question() { give(false); }
};

}  // namespace

void watch_window_downloads(WebKitWebView* view, const Gate& gate, std::string label,
                            std::string start_address) {
  auto* downloads =
      new WindowDownloads{&gate, std::move(label), std::move(start_address), {}, nullptr};
  g_object_set_data_full(G_OBJECT(view), kWindowDownloads, downloads, [](gpointer p) {
    auto* d = static_cast<WindowDownloads*>(p);
    if (d->question) {
      // Without this, a notice that outlives the record would write null into freed memory when it
      // is disposed.
      g_object_remove_weak_pointer(G_OBJECT(d->question),
                                   reinterpret_cast<gpointer*>(&d->question));
    }
    delete d;
  });
  // The handler holds the bare pointer that the view's data owns, so this is to be called once for
  // a view.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), downloads);
}

bool download_may_start(WebKitDownload* download) {
  WindowDownloads* downloads = window_downloads(webkit_download_get_web_view(download));
  if (!downloads) return true;
  const Source source = source_of(download, *downloads);
  // Both the initiator and the top document go through this check. An unknown initiator gives
  // false before the gate is consulted.
  return download_unasked(source.view(), [&](std::string_view uri) {
    return admitted_for_window(*downloads->gate, downloads->label, uri, downloads->start_address);
  });
}

void ask_about_download(WebKitDownload* download, const std::string& name,
                        std::function<void(bool)> answer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WindowDownloads* downloads = window_downloads(view);
  // A view without a record gets a no here but a yes from download_may_start, so that function is
  // to be asked first.
  if (!downloads || downloads->question) {
    answer(false);
    return;
  }
  const Source source = source_of(download, *downloads);
  const std::string site = download_site(source.view());
  const UiLanguage language = ui_language();
  GCharPtr text(site.empty()
                    ? g_strdup_printf(ui_text(UiText::DownloadQuestionFromAPage, language).c_str(),
                                      name.c_str())
                    : g_strdup_printf(ui_text(UiText::DownloadQuestion, language).c_str(),
                                      site.c_str(), name.c_str()));
  // The question lives as long as its notice: closed, replaced or answered, it is gone.
  auto question = std::make_shared<Question>();
  question->answer = std::move(answer);
  std::vector<NoticeButton> buttons;
  for (const bool yes : {true, false}) {
    buttons.push_back({ui_text(yes ? UiText::DownloadAllow : UiText::DownloadRefuse, language),
                       [question, yes](GtkWidget* notice) {
                         // The answer goes before the destroy, whose handler gives false: the
                         // other way round, a yes would arrive as a no. While the answer runs the
                         // notice still counts as waiting, so another download asking from inside
                         // it is refused.
                         question->give(yes);
                         gtk_widget_destroy(notice);
                       }});
  }
  GtkWidget* notice =
      show_notice(GTK_WIDGET(view), text.get(), NoticeKind::Warning, std::move(buttons));
  if (!notice) return;  // the question goes unanswered: no
  downloads->question = notice;
  // Disposing of the notice sets the field back to null, which lets the next download ask.
  g_object_add_weak_pointer(G_OBJECT(notice), reinterpret_cast<gpointer*>(&downloads->question));
  // Closed, replaced or destroyed with its window, an unanswered question says no.
  g_signal_connect_data(
      notice, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
        (*static_cast<std::shared_ptr<Question>*>(p))->give(false);
      }),
      new std::shared_ptr<Question>(std::move(question)),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Question>*>(p); },
      GConnectFlags(0));
}

}  // namespace shell
