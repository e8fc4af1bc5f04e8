#include "shell/runtime/texts.h"

#include <array>
#include <cstddef>

namespace shell {
namespace {

struct Translation {
  const char* english;
  const char* persian;
};

// In the order of UiText.
constexpr Translation
    kTexts
        [] =
            {
                {"The page is not responding.",
                 "صفحه پاسخ نمی‌دهد."},  // NotResponding
                {"Reload", "بارگذاری دوباره"},           // Reload
                {"Wait", "صبر کنید"},                    // Wait
                {"No application is set to open this address:",
                 "برنامه‌ای برای باز کردن این نشانی تنظیم "
                 "نشده "
                 "است:"},                                                      // NoHandler
                {"Open Link in Browser", "باز کردن پیوند در مرورگر"},          // OpenLinkInBrowser
                {"A download is not finished", "دانلودی هنوز تمام نشده است"},  // DownloadsUnderWay
                {"Closing the window cancels it, and nothing of it is kept.",
                 "بستن پنجره آن را لغو می‌کند و چیزی از آن نگه داشته "
                 "نمی‌شود."},                              // DownloadsUnderWayDetail
                {"Keep Downloading", "ادامهٔ دانلود"},              // KeepDownloading
                {"Close Anyway", "بستن"},                          // CloseAnyway
                {"Try again", "تلاش دوباره"},                      // TryAgain
                {"You are offline", "اتصال به شبکه برقرار نیست"},  // OfflineTitle
                {"This computer is not connected to a network, so the page could not be loaded.",
                 "این رایانه به شبکه وصل نیست و صفحه باز نشد."},  // OfflineMessage
                {"The page loads by itself as soon as the connection is back.",
                 "به محض برقرار شدن اتصال، صفحه خودش باز "
                 "می‌شود."},                                       // OfflineNote
                {"The service can't be reached", "سرویس در دسترس نیست"},  // UnreachableTitle
                {"The connection to the server failed or it did not answer.",
                 "اتصال به سرور برقرار نشد یا سرور پاسخ نداد."},  // UnreachableMessage
                {"The shell tries again by itself, more slowly each time; you can also try again "
                 "now.",
                 "پوسته خودش دوباره تلاش می‌کند، هر بار با فاصله‌ی بیشتر؛ همین حالا هم "
                 "می‌توانید "
                 "دوباره "
                 "امتحان کنید."},  // UnreachableNote
                {"This connection is not trusted",
                 "این اتصال قابل اعتماد نیست"},  // CertificateTitle
                {
                    "The server's certificate could not be verified, so the page was not opened "
                    "and nothing "
                    "was sent to it.",
                    "گواهی امنیتی سرور تأیید نشد، بنابراین صفحه باز نشد و چیزی برای آن فرستاده "
                    "نشد."},  // CertificateMessage
                {"Networks that sign you in first (in a hotel, an airport or a café) cause this. "
                 "Sign in to "
                 "the network in your browser or use another network, then try again.",
                 "شبکه‌هایی که اول از شما ورود می‌خواهند (در هتل، فرودگاه یا کافه) باعث این "
                 "مشکل "
                 "می‌شوند. "
                 "در مرورگر خود وارد آن شبکه شوید یا از شبکه‌ی دیگری استفاده کنید و دوباره "
                 "امتحان "
                 "کنید."},                                          // CertificateNote
                {"The page stopped working", "صفحه از کار افتاد"},  // CrashedTitle
                {"The part of the shell that shows the page ended unexpectedly.",
                 "بخشی از پوسته که صفحه را نشان می‌دهد ناگهان "
                 "بسته "
                 "شد."},  // CrashedMessage
                {"Reloading the page…",
                 "در حال بارگذاری دوباره‌ی صفحه…"},  // CrashedNote
                {"The page stopped working again",
                 "صفحه دوباره از کار افتاد"},  // CrashedAgainTitle
                {"The part of the shell that shows the page ended unexpectedly, twice within a "
                 "minute.",
                 "بخشی از پوسته که صفحه را نشان می‌دهد در کمتر از یک دقیقه دو بار ناگهان "
                 "بسته "
                 "شد."},  // CrashedAgainMessage
                {"The shell waits for you: reload the page when you are ready.",
                 "پوسته منتظر شماست: هر وقت آماده بودید صفحه را دوباره بارگذاری کنید."},  // CrashedAgainNote
                {"Downloaded “%s”", "«%s» دانلود شد"},                             // DownloadDone
                {"The download of “%s” failed: %s", "دانلود «%s» انجام نشد: %s"},  // DownloadFailed
                {"Open", "باز کردن"},                                              // OpenDownload
                {"Show in folder", "نمایش در پوشه"},                               // ShowInFolder
                {"Could not open “%s”: %s", "«%s» باز نشد: %s"},  // CannotOpenDownload
                {"Web pages run without their protective sandbox: %s",
                 "صفحه‌ها بدون محیط ایزولهٔ امن (sandbox) اجرا "
                 "می‌شوند: "
                 "%s"},  // SandboxOff
};
static_assert(std::size(kTexts) == static_cast<std::size_t>(UiText::SandboxOff) + 1,
              "one translation for each UiText");

}  // namespace

std::string ui_text(UiText text, UiLanguage language) {
  const Translation& t = kTexts[static_cast<std::size_t>(text)];
  return language == UiLanguage::Persian ? t.persian : t.english;
}

}  // namespace shell
