// The message catalogue and the expansion of its placeholders. The texts are
// written here in UTF-8 and become Big5 when compiled; each template is its
// text, a counted run of blanks and an ending, joined at compile time.
#include "messages/catalogue.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "base/session.h"

namespace {

// What follows a template's closing blanks.
enum class Ending { None, Line, TwoLines };

constexpr std::string_view EndingText(Ending ending)
{
    switch (ending) {
    case Ending::Line: return "%n";
    case Ending::TwoLines: return "%n%n";
    case Ending::None: break;
    }
    return "";
}

struct MessageRow {
    ResultCode Code;
    std::string_view Text;  // up to the closing run of blanks
    int Blanks;             // length of that run; the log counts them as columns
    Ending End;
};

// 9 asks for the restart; 10 reports a run whose restart did not happen and
// is never shown, so both share one text.
constexpr std::string_view RestartText =
    "%n部份準備要更新的檔案正在使用。因此無法完成新檔案取代舊檔案作業，並且在您重新開機之前是沒辦法完成。%n%n您現在要重新開機嗎 ?";

using enum Ending;
constexpr MessageRow Rows[] = {
    // {code, text up to its closing blanks, number of blanks, ending}
    {ResultCode::DamagedPackage, "錯誤!! 升級檔已損壞!", 6, None},
    {ResultCode::FileInUse, "%n錯誤!! 存取以取代準備要更新的檔案時遭拒。%n多半可能您企圖更新正在使用的檔案，請關閉所有程式或重新開機確保該檔未使用，然後再次升級套用!%n", 43, None},
    {ResultCode::BackupInUse, "%n錯誤!! 當存取以取代備份檔時遭拒。可能您企圖覆寫正在使用的檔案，請關閉所有程式或重新開機確保該檔未使用，然後再次升級套用!", 95, None},
    {ResultCode::RestartQuestion, RestartText, 73, None},
    {ResultCode::RestartNotDone, RestartText, 73, None},
    {ResultCode::ScratchFolderDenied, "%n錯誤!! 當建立供新檔案暫時存放的子資料夾時遭拒。", 53, None},
    {ResultCode::ChecksumMismatch, "錯誤!! 內部檔案核對值不符，請與 Quorvel 作者聯繫!", 21, None},
    {ResultCode::UserAbort, "注意!! 遭使用者中斷。所有更換作業並未完成，升級檔也未套應用:", 23, None},
    {ResultCode::NotAPackage, "%n錯誤!! \"%p\" 並非升級檔。", 5, None},
    {ResultCode::CannotOpenPackage, "錯誤!! 無法開啟升級檔 \"%p\"!%n", 8, None},
    {ResultCode::UnreadablePackage, "%n錯誤!! \"%p\" 無法解讀或者並非升級檔。", 7, None},
    {ResultCode::PreparingFile, "正準備更新檔案 \"%m\":", 11, None},
    {ResultCode::AppliedOk, "%n已順利套用升級檔!", 19, Line},
    {ResultCode::Usage, "語法: Patchname.exe [路徑]", 1, Line},
    {ResultCode::CheckingPackage, "正在檢查此升級檔是否可以正確套用:", 9, TwoLines},
    {ResultCode::SourceMismatch, "(檔案來源不符)", 6, Line},
    {ResultCode::OptionalFileWarning, "警告!! 無法建立新檔，但即使缺少該檔照樣可以順利完成。", 22, Line},
    {ResultCode::RequiredFileFailed, "錯誤!! 無法建立新檔，缺少該檔便沒辦法順利完成。", 27, Line},
    {ResultCode::AlreadyUpdated, "(檔案早已更新)", 7, Line},
    {ResultCode::FileDone, "完畢%n", 0, None},
    {ResultCode::BadEntryPointer, "內部的檔案指標錯誤!%n", 10, None},
    {ResultCode::DiskFull, "%n錯誤!! 磁碟空間不足，無法套用升級檔。除非您能空出一些該軟體所在的磁碟空間。%n", 33, None},
    {ResultCode::TempSpaceFull, "%n錯誤!! 系統暫存空間不足。請空出一些空間。%n", 22, None},
    {ResultCode::InstallPathMissing, "查詢軟體的「安裝路徑」登錄資料失敗! 這可能是那軟體沒有依正確方法安裝，請重新安裝該軟體以便進行升級!%n", 53, None},
    {ResultCode::RegistryDenied, "存取登錄資料遭拒。可能是需要更改的地方未完成!", 19, None},
    {ResultCode::RecoveredForward, "注意!! 上次升級作業中斷時已通過檢查，現已接續完成檔案的更換。", 1, TwoLines},
    {ResultCode::RecoveredBack, "注意!! 上次升級作業在檢查時中斷，尚未更換任何檔案，已清除其暫存檔。", 1, TwoLines},
    {ResultCode::RecoveredRollback, "注意!! 上次升級作業在還原時中斷，現已將更換過的檔案還原，接著重新套用升級。", 1, TwoLines},
    {ResultCode::BackupBlocked, "%n錯誤!! 無法將 \"%m\" 的舊檔存入備份資料夾，因為那裡已有同名的檔案或資料夾擋住。請將它移開，然後再次升級套用!%n", 0, None},
    {ResultCode::PathTooLong, "%n錯誤!! \"%m\" 在此資料夾中的完整路徑太長，超過 Windows 所能處理的長度。請將軟體安裝在路徑較短的資料夾，然後再次升級套用!%n", 0, None},
    {ResultCode::LinkLeadsOutside, "%n錯誤!! \"%m\" 經由連結指向升級資料夾以外的位置。為了安全，升級不會更改資料夾以外的檔案。請移除該連結，然後再次升級套用!%n", 0, None},
    {ResultCode::RestartFirst, "%n錯誤!! 此資料夾中有上次升級留待重新開機時才更換的檔案。請先重新開機，然後再次升級套用!%n", 0, None},
    {ResultCode::FolderMissing, "%n錯誤!! 資料夾 \"%s\" 不存在。請確認軟體安裝所在的資料夾，然後再次升級套用!%n", 0, None},
    {ResultCode::NotThisProgram, "%n錯誤!! 此資料夾中沒有任何此升級檔所要更新的檔案，可能不是該軟體的資料夾。請選擇軟體安裝所在的資料夾，然後再次升級套用!%n", 0, None},
    {ResultCode::VersionNotAccepted, "%n錯誤!! 此資料夾中的 \"%m\" 不是此升級檔所能更新的版本，因此無法套用升級檔。%n", 0, None},
    {ResultCode::NothingChanged, "%n所有檔案均未更改，此資料夾仍是原來的版本。", 0, Line},
    {ResultCode::RecoveryUnfinished, "上次中斷的升級作業尚未完成，其紀錄仍保留。請關閉使用此資料夾的程式，然後再次升級套用，以便完成該作業。", 0, Line},
    {ResultCode::CompletesAtNextStart, "%n注意!! 升級將在下次開機時完成，請重新開機。", 1, None},
    {ResultCode::CheckPassed, "%n檢查完畢: 此升級檔可以套用到這個資料夾。尚未更改任何檔案。", 0, Line},
    {ResultCode::WriteDenied, "%n錯誤!! 寫入檔案時存取遭拒。可能您沒有更改此資料夾的權限，請以系統管理員身分執行，然後再次升級套用!%n", 0, None},
    {ResultCode::FileLocked, "%n錯誤!! 檔案正被其他程式鎖定而無法寫入。請關閉其他程式 (例如防毒或備份軟體)，然後再次升級套用!%n", 0, None},
    {ResultCode::UsageSwitches, "%n"
        "  /S 或 /quiet     無人值守: 不顯示視窗與訊息方塊%n"
        "  /norestart       不重新開機，也不詢問%n"
        "  /forcerestart    需要時不詢問即重新開機%n"
        "  /log=檔案        將輸出記錄附加到檔案 (UTF-8)%n"
        "  /D=路徑          目標資料夾 (須放在最後)%n"
        "  /check           只檢查能否套用，不更改任何檔案%n"
        "%n結束代碼:%n"
        "  0 完成; 3010 完成，需重新開機; 1641 完成，已重新開機;%n"
        "  1605 資料夾中沒有此升級檔所能更新的版本; 1603 失敗，未更改;%n"
        "  1618 另一作業進行中或需先重新開機; 1602 使用者中斷;%n"
        "  1 語法錯誤; 255 升級檔已損壞", 0, Line},
    {ResultCode::InterruptedRunWaiting, "%n錯誤!! 此資料夾中有上次中斷而尚未完成的升級作業。請不加 /check 執行升級檔以完成該作業。%n", 0, None},
    {ResultCode::JournalUnreadable, "%n錯誤!! 上次中斷的升級作業的紀錄檔目前無法讀取，可能正被其他程式 (例如防毒或備份軟體) 使用。尚未更改任何檔案，請稍後再次升級套用。%n", 0, None},
    {ResultCode::StaleJournalDropped, "注意!! 上次升級作業中斷後，此資料夾中的 \"%m\" 已被更改 (例如安裝了其他版本)，因此不再接續該作業，已清除其紀錄與暫存檔，接著依目前的檔案套用升級。", 1, TwoLines},
    {ResultCode::OtherUpgradeUnfinished, "%n錯誤!! 此資料夾中有另一個升級檔中斷而尚未完成的升級作業，它之後仍會更換檔案。請先再次執行該升級檔，完成或還原那項作業，然後再套用此升級檔!%n", 0, None},
    {ResultCode::NameNotHeld, "%n錯誤!! 升級檔中的名稱 \"%m\" 含有無法轉換為 Unicode 的字元，此系統的檔案名稱無法容納。請向軟體廠商索取正確的升級檔!%n", 0, None},
    {ResultCode::FolderBeingUpgraded, "%n錯誤!! 另一個升級程式正在更新此資料夾。尚未更改任何檔案，請等它完成，然後再次升級套用!%n", 0, None},
    {ResultCode::RecoveredFromDamage, "注意!! 上次升級作業中斷後，暫存的新檔已經損壞，現已將更換過的檔案還原，接著重新套用升級。", 1, TwoLines},
};

// Every code has its text, once, and no row is for anything else.
constexpr bool EveryCodeHasOneRow()
{
    for (const ResultCode code : MessageCodes) {
        int rows = 0;
        for (const MessageRow& row : Rows) rows += row.Code == code ? 1 : 0;
        if (rows != 1) return false;
    }
    return std::size(Rows) == std::size(MessageCodes);
}
static_assert(EveryCodeHasOneRow(), "each result code but Ok needs one catalogue row");

constexpr size_t TemplateLength(const MessageRow& row)
{
    return row.Text.size() + static_cast<size_t>(row.Blanks) + EndingText(row.End).size();
}

constexpr size_t CatalogueBytes = [] {
    size_t total = 0;
    for (const MessageRow& row : Rows)
        total += TemplateLength(row);
    return total;
}();

// All templates, one after the other, in the order of Rows.
constexpr std::array<char, CatalogueBytes> Templates = [] {
    std::array<char, CatalogueBytes> bytes{};
    size_t at = 0;
    for (const MessageRow& row : Rows) {
        for (char c : row.Text)
            bytes[at++] = c;
        for (int i = 0; i < row.Blanks; ++i)
            bytes[at++] = ' ';
        for (char c : EndingText(row.End))
            bytes[at++] = c;
    }
    return bytes;
}();

// "." and ".\" both mean the folder the program was started in.
constexpr std::string_view CurrentFolderText = "目前所在資料夾   ";  // 3 blanks

void AppendValue(std::string& out, std::string_view value)
{
    if (value.empty())
        return;
    if (value == "." || value == ".\\") {
        out += CurrentFolderText;
        return;
    }
    if (value.size() > 2 && value.starts_with(".\\")) {
        out += value.substr(2);
        return;
    }
    out += value;
}

}  // namespace

std::string_view MessageTemplate(int number)
{
    size_t at = 0;
    for (const MessageRow& row : Rows) {
        if (MessageNumber(row.Code) == number)
            return std::string_view(Templates.data() + at, TemplateLength(row));
        at += TemplateLength(row);
    }
    return {};
}

std::string ExpandTemplate(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An unknown letter or a final % stays a literal %; the byte after
        // it is then read as ordinary text (or as the next placeholder).
        const char letter = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (letter) {
        case 'n': out += '\r'; break;
        case 'p': AppendValue(out, Session.PackagePath); break;
        // Between runs the run's names are empty.
        case 'm': AppendValue(out, Session.RunEntryName ? *Session.RunEntryName : std::string_view()); break;
        case 's': AppendValue(out, Session.RunFolder ? *Session.RunFolder : std::string_view()); break;
        default: out += '%'; continue;
        }
        ++i;
    }
    return out;
}

std::string MessageText(int number)
{
    return ExpandTemplate(MessageTemplate(number));
}
