#include "shell/runtime/app_context.h"

#include <pthread.h>

#include <cstring>

namespace shell::scripts {
extern const std::string_view kPageApi;
}

namespace shell {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct Job {
  const AppContextSource* source;
  std::optional<Result<std::shared_ptr<const AppContext>>> result;
};

Result<std::shared_ptr<const AppContext>> build(const AppContextSource& source) {
  auto policy = policy::AccessPolicy::build(source.allowed, source.denied);
  if (!policy) return make_error(policy.error());
  auto context = std::make_shared<AppContext>();
  context->identity = source.identity;
  context->page = source.page;
  if (source.page.page_api_global) context->page_api_script = scripts::kPageApi;
  context->policy = std::make_shared<const policy::AccessPolicy>(std::move(policy).value());
  context->assets = source.assets ? &source.assets() : nullptr;
  context->window_icon = source.window_icon ? &source.window_icon() : nullptr;
  return std::shared_ptr<const AppContext>(std::move(context));
}

}  // namespace

Result<std::shared_ptr<const AppContext>> build_app_context(const AppContextSource& source) {
  Job job{&source, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->result.emplace(build(*j->source));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    return make_error(std::string("cannot start the context thread: ") + std::strerror(err));
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace shell
