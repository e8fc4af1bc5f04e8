// The table of the runtime's own texts, one line for each UiText.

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
constexpr Translation kTexts[] = {
    // NotResponding
    {"The page is not responding.", "صفحه پاسخ نمی‌دهد."},
    // Reload
    {"Reload", "بارگذاری دوباره"},
    // Wait
    {"Wait", "صبر کنید"},
    // NoHandler
    {"No application is set to open this address:",
     "برنامه‌ای برای باز کردن این نشانی تنظیم نشده است:"},
    // AddressTooLong
    {"This address is too long to hand over to another application.",
     "این نشانی برای سپردن به برنامه‌ای دیگر بیش از اندازه طولانی است."},
    // OpenLinkInBrowser
    {"Open Link in Browser", "باز کردن پیوند در مرورگر"},
    // DownloadsUnderWay
    {"A download is not finished", "دانلودی هنوز تمام نشده است"},
    // DownloadsUnderWayDetail
    {"Closing the window cancels it, and nothing of it is kept.",
     "بستن پنجره آن را لغو می‌کند و چیزی از آن نگه داشته "
     "نمی‌شود."},
    // KeepDownloading
    {"Keep Downloading", "ادامهٔ دانلود"},
    // CloseAnyway
    {"Close Anyway", "بستن"},
    // TryAgain
    {"Try again", "تلاش دوباره"},
    // OfflineTitle
    {"You are offline", "اتصال به شبکه برقرار نیست"},
    // OfflineMessage
    {"This computer is not connected to a network, so the page could not be loaded.",
     "این رایانه به شبکه وصل نیست و صفحه باز نشد."},
    // OfflineNote
    {"The page loads by itself as soon as the connection is back.",
     "به محض برقرار شدن اتصال، صفحه خودش باز می‌شود."},
    // UnreachableTitle
    {"The service can't be reached", "سرویس در دسترس نیست"},
    // UnreachableMessage
    {"The connection to {{host}} failed or it did not answer.",
     "اتصال به {{host}} برقرار نشد یا پاسخی نداد."},
    // UnreachableNote
    {"The shell tries again by itself, more slowly each time; you can also try again now.",
     "پوسته خودش دوباره تلاش می‌کند، هر بار با فاصله‌ی بیشتر؛ همین حالا هم می‌توانید دوباره "
     "امتحان کنید."},
    // CertificateTitle
    {"This connection is not trusted", "این اتصال قابل اعتماد نیست"},
    // CertificateMessage
    {"The server's certificate could not be verified, so the page was not opened and nothing was "
     "sent to it.",
     "گواهی امنیتی سرور تأیید نشد، بنابراین صفحه باز نشد و چیزی برای آن فرستاده نشد."},
    // CertificateNote
    {"Networks that sign you in first (in a hotel, an airport or a café) cause this. Sign in to "
     "the network in your browser or use another network, then try again.",
     "شبکه‌هایی که اول از شما ورود می‌خواهند (در هتل، فرودگاه یا کافه) باعث این مشکل "
     "می‌شوند. در مرورگر خود وارد آن شبکه شوید یا از شبکه‌ی دیگری استفاده کنید و دوباره امتحان "
     "کنید."},
    // CrashedTitle
    {"The page stopped working", "صفحه از کار افتاد"},
    // CrashedMessage
    {"The part of the shell that shows the page ended unexpectedly.",
     "بخشی از پوسته که صفحه را نشان می‌دهد ناگهان بسته "
     "شد."},
    // CrashedNote
    {"Reloading the page…", "در حال بارگذاری دوباره‌ی صفحه…"},
    // CrashedAgainTitle
    {"The page stopped working again", "صفحه دوباره از کار افتاد"},
    // CrashedAgainMessage
    {"The part of the shell that shows the page ended unexpectedly, twice within a minute.",
     "بخشی از پوسته که صفحه را نشان می‌دهد در کمتر از یک دقیقه دو بار ناگهان بسته "
     "شد."},
    // CrashedAgainNote
    {"The shell waits for you: reload the page when you are ready.",
     "پوسته منتظر شماست: هر وقت آماده بودید صفحه را دوباره بارگذاری کنید."},
    // DownloadDone
    // The Persian begins with a Persian word: a line that began with the (Latin) file name would
    // be laid out left to right, the name first.
    {"Downloaded “%s”", "فایل «%s» دانلود شد"},
    // DownloadFailed
    {"The download of “%s” failed: %s", "دانلود «%s» انجام نشد: %s"},
    // OpenDownload
    {"Open", "باز کردن"},
    // ShowInFolder
    {"Show in folder", "نمایش در پوشه"},
    // CannotOpenDownload
    {"Could not open “%s”: %s", "فایل «%s» باز نشد: %s"},
    // SandboxOff
    {"Web pages run without their protective sandbox: %s",
     "صفحه‌ها بدون محیط ایزولهٔ امن (sandbox) اجرا می‌شوند: "
     "%s"},
    // ForeignPage
    {"This page is not part of the service:", "این صفحه بخشی از سرویس نیست:"},
    // BackToService
    {"Back to the Service", "بازگشت به سرویس"},
    // GoBack
    {"Go Back", "بازگشت"},
    // UnreachableForeignTitle
    {"This page can't be reached", "این صفحه در دسترس نیست"},
    // UnreachableForeignNote
    {"Check the address, or go back to the page before.",
     "نشانی را بررسی کنید یا به صفحه‌ی قبل برگردید."},
    // PrintFailed
    {"The page could not be printed", "صفحه چاپ نشد"},
    // FindInPage
    {"Find in page", "جستجو در صفحه"},
    // NoMatches
    {"No matches", "موردی پیدا نشد"},
    // PreviousMatch
    {"Previous match", "مورد قبلی"},
    // NextMatch
    {"Next match", "مورد بعدی"},
    // DataNotKept
    {"Website data is kept in memory only and goes when the program ends: %s",
     "داده‌های وب‌سایت فقط در حافظه نگه داشته می‌شوند و با بستن برنامه از بین می‌روند: %s"},
    // DataReset
    {"The website data was reset, and you may have to sign in again: %s",
     "داده‌های وب‌سایت از نو ساخته شد و شاید لازم باشد دوباره وارد شوید: %s"},
    // DataUnsaved
    {"Website data cannot be saved, so what pages store now goes when the program ends: %s",
     "داده‌های وب‌سایت ذخیره نمی‌شوند و آنچه صفحه‌ها اکنون نگه می‌دارند با بستن برنامه از بین "
     "می‌رود: %s"},
    // DataNotPrivate
    {"The website data folder could not be made private: %s",
     "پوشهٔ داده‌های وب‌سایت خصوصی نشد: %s"},
    // NetworkProcessEnded
    {"the shell's network process ended", "فرایند شبکهٔ پوسته بسته شد"},
    // EngineFailedTitle
    {"The page could not be loaded", "صفحه باز نشد"},
    // EngineFailedMessage
    {"The part of the shell that loads pages ended unexpectedly; neither the service nor the "
     "network is at fault.",
     "بخشی از پوسته که صفحه‌ها را بارگذاری می‌کند ناگهان بسته شد؛ مشکل از سرویس یا شبکه نیست."},
    // DownloadQuestion: the site, then the file's name
    {"%s wants to download “%s”.", "%s می‌خواهد «%s» را دانلود کند."},
    // DownloadQuestionFromAPage: the file's name, when no site can be named
    {"A page wants to download “%s”.", "صفحه‌ای می‌خواهد «%s» را دانلود کند."},
    // DownloadAllow
    {"Download", "دانلود"},
    // DownloadRefuse
    {"Cancel", "لغو"},
    // SizeBytes
    {"%s bytes", "%s بایت"},
    // SizeKilobytes
    {"%s kB", "%s کیلوبایت"},
    // SizeMegabytes
    {"%s MB", "%s مگابایت"},
    // SizeGigabytes
    {"%s GB", "%s گیگابایت"},
    // FewSecondsLeft
    {"a few seconds left", "چند ثانیه مانده"},
    // OneSecondLeft
    {"1 second left", "۱ ثانیه مانده"},
    // SecondsLeft
    {"%s seconds left", "%s ثانیه مانده"},
    // OneMinuteLeft
    {"1 minute left", "۱ دقیقه مانده"},
    // MinutesLeft
    {"%s minutes left", "%s دقیقه مانده"},
    // OneHourLeft
    {"1 hour left", "۱ ساعت مانده"},
    // HoursLeft
    {"%s hours left", "%s ساعت مانده"},
    // ReceivedOfTotal
    {"%s of %s", "%s از %s"},
    // ReceivedOfTotalTimeLeft
    {"%s of %s, %s", "%s از %s، %s"},
    // Cancel
    {"Cancel", "لغو"},
    // DownloadCancelled
    {"The download of “%s” was cancelled", "دانلود «%s» لغو شد"},
    // LeavePageQuestion
    {"Leave this page?", "از این صفحه خارج می‌شوید؟"},
    // LeavePageDetail
    {"The page says that what you entered may not be saved.",
     "صفحه می‌گوید ممکن است آنچه وارد کرده‌اید ذخیره نشود."},
    // StayOnPage
    {"Stay on Page", "ماندن در صفحه"},
    // LeavePage
    {"Leave Page", "خروج از صفحه"},
};
static_assert(std::size(kTexts) == static_cast<std::size_t>(UiText::LeavePage) + 1,
              "one translation for each UiText");

}  // namespace

std::string ui_text(UiText text, UiLanguage language) {
  const Translation& t = kTexts[static_cast<std::size_t>(text)];
  return language == UiLanguage::Persian ? t.persian : t.english;
}

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t at = 0; at < pattern.size();) {
    const auto mark = pattern.find("%s", at);
    if (mark == std::string_view::npos || next == values.end()) {
      out.append(pattern.substr(at));
      break;
    }
    out.append(pattern.substr(at, mark - at));
    out.append(*next++);
    at = mark + 2;
  }
  return out;
}

}  // namespace shell
