#include "shell/runtime/window/error_page.h"

namespace shell::scripts {
extern const std::string_view kRuntimePage;
}

namespace shell {
namespace {

struct PageText {
  const char* kind;  // the page's data-kind, which picks its colour
  const char* title[2];
  const char* message[2];
  const char* note[2];
  const char* button[2];
};

constexpr const char* kRetry[2] = {"Try again", "تلاش دوباره"};
constexpr const char* kReload[2] = {"Reload", "بارگذاری دوباره"};

// Indexed by RuntimePageKind; each text in English, then Persian.
constexpr PageText kPages[] = {
    {"offline",
     {"You are offline", "اتصال به شبکه برقرار نیست"},
     {"This computer is not connected to a network, so the page could not be loaded.",
      "این رایانه به شبکه وصل نیست و صفحه باز نشد."},
     {"The page loads by itself as soon as the connection is back.",
      "به محض برقرار شدن اتصال، صفحه خودش باز می‌شود."},
     {kRetry[0], kRetry[1]}},
    {"unreachable",
     {"The service can't be reached", "سرویس در دسترس نیست"},
     {"The connection to the server failed or it did not answer.",
      "اتصال به سرور برقرار نشد یا سرور پاسخ نداد."},
     {"The shell tries again by itself, more slowly each time; you can also try again now.",
      "پوسته خودش دوباره تلاش می‌کند، هر بار با فاصله‌ی بیشتر؛ همین حالا هم می‌توانید "
      "دوباره "
      "امتحان کنید."},
     {kRetry[0], kRetry[1]}},
    {"certificate",
     {"This connection is not trusted", "این اتصال قابل اعتماد نیست"},
     {"The server's certificate could not be verified, so the page was not opened and nothing "
      "was sent to it.",
      "گواهی امنیتی سرور تأیید نشد، بنابراین صفحه باز نشد و چیزی برای آن فرستاده نشد."},
     {"Networks that sign you in first (in a hotel, an airport or a café) cause this. Sign in to "
      "the network in your browser or use another network, then try again.",
      "شبکه‌هایی که اول از شما ورود می‌خواهند (در هتل، فرودگاه یا کافه) باعث این مشکل "
      "می‌شوند. "
      "در مرورگر خود وارد آن شبکه شوید یا از شبکه‌ی دیگری استفاده کنید و دوباره امتحان "
      "کنید."},
     {kRetry[0], kRetry[1]}},
    {"crashed",
     {"The page stopped working", "صفحه از کار افتاد"},
     {"The part of the shell that shows the page ended unexpectedly.",
      "بخشی از پوسته که صفحه را نشان می‌دهد ناگهان بسته "
      "شد."},
     {"Reloading the page…", "در حال بارگذاری دوباره‌ی صفحه…"},
     {kReload[0], kReload[1]}},
    {"crashed",
     {"The page stopped working again", "صفحه دوباره از کار افتاد"},
     {"The part of the shell that shows the page ended unexpectedly, twice within a minute.",
      "بخشی از پوسته که صفحه را نشان می‌دهد در کمتر از یک دقیقه دو بار ناگهان بسته "
      "شد."},
     {"The shell waits for you: reload the page when you are ready.",
      "پوسته منتظر شماست: هر وقت آماده بودید صفحه را دوباره بارگذاری کنید."},
     {kReload[0], kReload[1]}},
};

void replace_all(std::string& text, std::string_view field, std::string_view value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string render_runtime_page(RuntimePageKind kind, UiLanguage language,
                                std::string_view address) {
  const PageText& page = kPages[static_cast<int>(kind)];
  const int l = language == UiLanguage::Persian ? 1 : 0;
  std::string html(scripts::kRuntimePage);
  // The address goes in last: it is the only text from outside, and no field name it may
  // contain is replaced after it.
  replace_all(html, "{{lang}}", l ? "fa" : "en");
  replace_all(html, "{{dir}}", right_to_left(language) ? "rtl" : "ltr");
  replace_all(html, "{{kind}}", page.kind);
  replace_all(html, "{{title}}", page.title[l]);
  replace_all(html, "{{message}}", page.message[l]);
  replace_all(html, "{{note}}", page.note[l]);
  replace_all(html, "{{button}}", page.button[l]);
  replace_all(html, "{{address}}", escape_html(address));
  return html;
}

std::string ui_text(UiText text, UiLanguage language) {
  static constexpr const char* kTexts[][2] = {
      {"The page is not responding.", "صفحه پاسخ نمی‌دهد."},
      {kReload[0], kReload[1]},
      {"Wait", "صبر کنید"},
      {"No application is set to open this address:",
       "برنامه‌ای برای باز کردن این نشانی تنظیم نشده "
       "است:"},
      {"Open Link in Browser", "باز کردن پیوند در مرورگر"},
      {"A download is not finished", "دانلودی هنوز تمام نشده است"},
      {"Closing the window cancels it, and nothing of it is kept.",
       "بستن پنجره آن را لغو می‌کند و چیزی از آن نگه داشته نمی‌شود."},
      {"Keep Downloading", "ادامهٔ دانلود"},
      {"Close Anyway", "بستن"},
  };
  return kTexts[static_cast<int>(text)][language == UiLanguage::Persian ? 1 : 0];
}

}  // namespace shell
