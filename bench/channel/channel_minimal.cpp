// The baseline of the channel benchmark: the least a WebKitGTK program needs for calls from page
// script. One window with a web view showing the same https-addressed page as the shell's run,
// and one script message handler with a reply in the page's world that answers every message at
// once with a constant, reading nothing of it (the stream's pieces included).
//
//   channel_minimal [round trips] [warm-up] [pieces] [flood]

#include <webkit2/webkit2.h>

#include "workload.h"

namespace {

constexpr const char* kAnswer = "1.0.0";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), kAnswer);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

constexpr const char* kPrelude = R"(
  const post = (m) => window.webkit.messageHandlers.bench.postMessage(m);
  window.__side = {
    version: () => post({}),
    begin: async () => {},
    chunk: (data) => post({ data }),
    settled: async () => {},
  };
)";

struct Run {
  WebKitWebView* view;
  bench::Params params;
  bool started = false;
  int status = 1;
};

nlohmann::json eval(WebKitWebView* view, const std::string& body) {
  struct Wait {
    bool done = false;
    nlohmann::json value;
  } wait;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          w->value = {{"script_error", error ? error->message : "failed"}};
          g_clear_error(&error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          w->value = nlohmann::json::parse(json ? json : "null", nullptr, false);
          g_free(json);
          g_object_unref(value);
        }
        w->done = true;
      },
      &wait);
  while (!wait.done) g_main_context_iteration(nullptr, TRUE);
  return wait.value;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->started) return;
  run->started = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* run = static_cast<Run*>(data);
        const nlohmann::json result =
            bench::run_workloads([&](const std::string& body) { return eval(run->view, body); },
                                 {kPrelude, kAnswer, WEBKIT_TYPE_USER_CONTENT_MANAGER,
                                  "script-message-with-reply-received"}, run->params);
        bench::print_result(result);
        run->status = result.contains("error") ? 1 : 0;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      run);
  (void)view;
}

}  // namespace

int main(int argc, char** argv) {
  Run run{nullptr, bench::parse_params(argc, argv)};
  gtk_init(nullptr, nullptr);
  bench::start_watchdog(120);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  g_signal_connect(run.view, "load-changed", G_CALLBACK(on_load_changed), &run);
  webkit_web_view_load_html(run.view, "<!doctype html><html><body></body></html>",
                            "https://app.fomel.io/app/wealth?standalone=1");
  gtk_widget_show_all(window);
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  return run.status;
}
