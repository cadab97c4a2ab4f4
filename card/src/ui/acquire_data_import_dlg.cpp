/*
 * Runs the reading of a card as a wizard page. OnInitDialog starts a helper thread that clears up
 * after interrupted readings; its message leads to BeginReading, which plans the parts, opens the
 * journal and starts the reading thread. That thread reports by messages to OnAcquireMessage,
 * which draws progress and hands the end code on to the sheet. A cancel question can overlap all
 * this, so busy_, asking_, preparing_, cancelled_ and pendingEnd_ decide what is done with a
 * message that arrives meanwhile. Threads must end before the objects they use, an order OnDestroy
 * keeps.
 */
#include <wx/animate.h>
#include <wx/statbmp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "card/acquisition_parts.h"
#include "card/acquisition_plan.h"
#include "card/acquisition_records.h"
#include "card/acquisition_record_prep.h"
#include "card/card_area_reader.h"
#include "card/card_file_reader.h"
#include "card/card_file_source.h"
#include "card/card_session.h"
#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "core/eventlog.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod.h"
#include "core/file.h"
#include "kit/bitmap_resource.h"
#include "kit/kit_calls.h"
#include "kit/wx_text.h"
#include "os/bytes.h"
#include "os/text.h"
#include "records/db/data_cache_manager.h"
#include "ui/app_message_box.h"
#include "ui/info_static.h"
#include "ui/progress_dialogs.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace card::ui {

namespace {
using ::ui::LoadResStringCopy;
constexpr uint16_t kAnimationClip = 129, kSidePicture = 196;

// The baseline filter's DC offset: the zero level of the record's first channel.
int ZeroLevelOf(const RecordInfo& record) {
    return record.signal.channels.empty() ? 2047 : int(record.signal.channels.front().zeroLevel);
}

// A steady clock, so that setting the computer's time cannot disturb the redraw gate.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Expands %d and %% by hand, so no other specifier in the template's text can ask for an argument
// that is not there: another character after % is dropped with it, and a lone % at the end is
// kept. "Read %d%%" with 42 gives "Read 42%".
std::u16string FormatPercent(const std::u16string& format, int percent) {
    std::u16string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'd') out += os::FromUtf8(std::to_string(percent));
            else if (format[i + 1] == u'%') out += u'%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
}  // namespace

// The card reader of the reading and a controller that asks the read-state word for pause,
// resume and stop off the interface thread: the word's answer comes only after the reading's
// next block, and the interface must never wait for that.
class CAcquireDataImportDlg::Reader {
public:
    CHCDACardReader card;
    // A card with files' motion and event files, converted by the reading.
    std::unique_ptr<CardDriveFileSource> files;
    // Run leaves only when the queue is empty, so an action asked just before, such as OnDestroy's
    // Stop, is still carried out before the join returns.
    ~Reader() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    // The worker starts with the first action. Actions are carried out in the order asked, so a
    // Pause goes before the Resume that follows it.
    void Ask(ReadControl action) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(action);
            if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        }
        cv_.notify_all();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            // An empty queue after the wait can only mean quit_.
            if (queue_.empty()) return;
            const ReadControl action = queue_.front();
            queue_.pop_front();
            // Control can block until the reading answers; with the mutex held, Ask would make the
            // interface wait for it too.
            lock.unlock();
            ProcessReadState().Control(action);
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ReadControl> queue_;
    bool quit_ = false;
    std::thread worker_;
};

CAcquireDataImportDlg::CAcquireDataImportDlg(CardSession& session) : KitPropertyPage(kTemplate), session_(session) {}

CAcquireDataImportDlg::~CAcquireDataImportDlg() { OnDestroy(); }

kit::ControlFactory CAcquireDataImportDlg::Factory() {
    return [](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        switch (item.id) {
            case kTitle:
            case kStatus:
            case kProgressText: {
                auto* s = new ::ui::CInfoStatic(item.id == kTitle ? 15.0f : 9.0f);
                s->Create(parent, int(item.id), r);
                return s;
            }
            case kBar: {
                auto* bar = new ::ui::CZPKProgressCtrl();
                bar->Create(parent, kBar, r);
                bar->SetRange(0, 100);
                return bar;
            }
            case kPicture:
                return new wxStaticBitmap(parent, kPicture, kit::LoadBitmapResource(kit::BuiltinModule(), kSidePicture),
                                          r.GetPosition(), r.GetSize());
            default: return nullptr;
        }
    };
}

void CAcquireDataImportDlg::RegisterMessages(kit::MessageTarget& target) {
    target.On(kMsgAcquire, [this](uintptr_t w, intptr_t l) { return OnAcquireMessage(w, l); });
    // Posted as the helper thread's last act, so the join is short. prepared_ stays set while a
    // question is open; a No then calls BeginReading from OnQueryCancel.
    target.On(kMsgReadingPrepared, [this](uintptr_t, intptr_t) {
        if (preparer_.joinable()) preparer_.join();
        prepared_ = true;
        // The cancel question decides first.
        if (!asking_) BeginReading();
        return intptr_t{0};
    });
}

bool CAcquireDataImportDlg::OnInitDialog() {
    if (auto* anim = dynamic_cast<wxAnimationCtrlBase*>(Item(kAnimation))) {
        kit::LoadAnimationResource(*anim, kit::BuiltinModule(), kAnimationClip);
        anim->SetBackgroundColour(::ui::ColourFromArgb(0xFFE2EFFF));
    }
    PlayAnimation(true);
    if (auto* title = dynamic_cast<::ui::CInfoStatic*>(Item(kTitle))) {
        wxFont font = title->GetFont();
        font.SetFaceName(kit::ToWx(LoadResStringCopy(520)));
        font.SetPointSize(15);
        font.SetWeight(wxFONTWEIGHT_BOLD);
        title->SetFont(font);
        title->SetText(LoadResStringCopy(2086), 0);
    }
    if (auto* status = dynamic_cast<::ui::CInfoStatic*>(Item(kStatus))) status->SetText(LoadResStringCopy(2087), 0);
    // The template's text of the progress line is its format.
    kit::DialogTemplate tmpl;
    if (kit::LoadDialogTemplate(kit::ResName(uint16_t(kTemplate)), tmpl))
        for (const auto& item : tmpl.items)
            if (item.id == kProgressText && item.title.present && !item.title.value.IsOrdinal())
                progressFormat_ = item.title.value.text;
    const uint32_t page = ::ui::GetThemeColor(::ui::FindThemeColorIndex(u"TQC_TendChartBk"));
    Window()->SetBackgroundColour(::ui::ColourFromArgb(page ? page : 0xFFE2EFFF));
    // Set before the reading starts, since OnQueryCancel asks nothing while busy_ is false.
    busy_ = true;
    StartReading();
    return true;
}

bool CAcquireDataImportDlg::OnSetActive() {
    if (Sheet()) Sheet()->Ref().Post(kit::PSM_SETWIZBUTTONS, 0, kit::PSWIZB_DISABLEDFINISH);
    return true;
}

void CAcquireDataImportDlg::PlayAnimation(bool on) {
    auto* anim = dynamic_cast<wxAnimationCtrlBase*>(Item(kAnimation));
    if (!anim) return;
    if (on) anim->Play();
    else anim->Stop();
}

// Sets up what the helper thread and the reading need and returns; the reading proper begins in
// BeginReading. A folder that cannot be made is reported straight to the sheet, whose handler
// shows the box and ends the dialog.
void CAcquireDataImportDlg::StartReading() {
    auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet());
    if (!sheet || !Sheet()->Messages()) return;
    Sheet()->Messages()->Dispatch(kMsgAcquire, kAcqStarted, 0);
    progress_ = 0;
    // Taken before a thread exists: the helper and the reading thread send their messages to the
    // page through this reference.
    ref_ = Ref();
    ProcessReadState().SetStopped();
    // The reading writes each part's files beside the part's ".rif", in the record folder.
    parts_ = {{sheet->recordName, sheet->recordFolder, 0}};
    std::error_code ec;
    std::filesystem::create_directories(ToPath(sheet->recordFolder), ec);
    if (ec) {
        journal_.Close();
        Sheet()->Ref().Post(kMsgAcquire, kAcqEnd, kAcqFailed);
        return;
    }
    // What a reading that died here left goes before a new one writes beside it. A folder of
    // 100,000 records, perhaps on a share far away, is looked through beside the window: its
    // hidden files are the journals' names, kept for the completion too.
    auto journals = std::make_shared<os::FolderEntries>();
    journals_ = journals;
    // Captures copies and a shared list, no page member, so the helper thread touches nothing of
    // the page itself. BeginReading uses the list after the thread has been joined.
    const auto prepare = [folder = sheet->recordFolder, journals, page = ref_] {
        os::FolderEntries names;
        if (os::ListFolderEntries(ToPath(folder), names))
            for (os::FolderEntry& entry : names)
                if (!entry.name.empty() && entry.name[0] == '.') journals->push_back(std::move(entry));
        RecoverInterruptedReadings(folder, journals.get());
        page.Post(kMsgReadingPrepared, 0, 0);
    };
    // Both flags are set before the thread starts, so its message finds them ready.
    preparing_ = true;
    prepared_ = false;
    try {
        preparer_ = std::thread(prepare);
    } catch (const std::system_error&) {
        // No thread could be made: the same work runs here and holds up the window, but it ends
        // with the same message, so the way to BeginReading is unchanged.
        prepare();
    }
}

void CAcquireDataImportDlg::BeginReading() {
    auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet());
    // Called from the helper's message and after a No to the cancel question. preparing_ is
    // cleared at once, so a later call starts nothing; a confirmed cancel clears it too.
    if (!preparing_ || !prepared_ || !sheet) return;
    preparing_ = false;
    // A completion that died here, found among the names looked through: its list of records
    // names the files, which are looked at one by one.
    if (CHolterRecordManager* list = GetCardWindowServices().records)
        RecoverInterruptedCompletions(*list, sheet->recordFolder, journals_.get());
    reader_ = std::make_unique<Reader>();
    const bool started = session_.IsAreaCard() ? StartAreaReading(*sheet) : StartFileReading(*sheet);
    if (!started) {
        journal_.Close();
        Sheet()->Ref().Post(kMsgAcquire, kAcqEnd, kAcqFailed);
    }
}

CRQDataCacheManager* CAcquireDataImportDlg::ImportCacheFor(const std::u16string& folder) {
    // Asking the flags first keeps the cache's database unopened while the cache is off.
    if (!(GetCacheSystemFlags() & kSystemFlagImportCache)) return nullptr;
    CRQDataCacheManager& cache = CRQDataCacheManager::GetInstance();
    return cache.IsRemotePath(folder) ? &cache : nullptr;
}

// Turns the wizard's settings into parts_, the sheet's final record name and the plan. Both
// callers run it as their last step that can fail, so the journal is opened only for a reading
// that is about to start.
bool CAcquireDataImportDlg::PlanParts(CAcquirePropertySheet& sheet, const ReadingPlanInput& in, int channelCount,
                                      ReadingPlan& plan) {
    const CAcquirePTInfoDlg& page = sheet.PatientPage();
    const HookupData& hookup = page.CardData();
    const bool severalParts = (sheet.PatientPage().Record().flags & kRecordFlagSeveralParts) != 0;
    AcquisitionPartsRequest request;
    request.reading = in;
    request.reading.hoursToRead = sheet.recordingHours;
    request.reading.severalParts = severalParts;
    request.channelCount = channelCount;
    request.recordingKind = hookup.settings.kind;
    if (const SplitSettings* split = GetCardWindowServices().split) request.split = *split;
    int32_t partHours = 0;
    if (hookup.patient.GetIntValue(kKeyPartHours, partHours) && partHours > 0) request.patientPartHours = partHours;
    request.folder = sheet.recordFolder;
    request.recordName = sheet.recordName;
    request.key = RecordNameKey::FromRecordId(hookup.patient.id);
    const AcquisitionPartsPlan planned = PlanAcquisitionParts(request);
    parts_ = planned.parts;
    sheet.recordName = planned.recordName;
    plan = planned.plan;
    // Listed before the first file is written, so a reading that dies leaves nothing behind.
    return journal_.Open(sheet.recordFolder, parts_, sheet.recordName, severalParts);
}

bool CAcquireDataImportDlg::StartAreaReading(CAcquirePropertySheet& sheet) {
    if (!AttachCardReader(reader_->card, session_)) return false;
    namespace ci = plexmod::cardinfo;
    const uint8_t* info = sheet.PatientPage().CardRecord().data();
    const RecordInfo& record = sheet.PatientPage().Record();
    AreaAcquisitionJob job;
    job.leadValue = info[ci::kLeadValue];
    // The record's files are timed by the record's own rate.
    job.rate = uint32_t(record.signal.samplingRate);
    job.cardKind = session_.kind;
    // The job holds pointers into the patient page, the record here and the card info below, so
    // that page must stay while the reading runs.
    job.record = &record;
    job.notch = notch;
    job.baseline = baseline;
    job.zeroLevel = ZeroLevelOf(record);
    job.paceMarks = session_.HasPacemakerDetection();
    job.motionData = (os::LoadU32(info + ci::kRecordingFlags) & ci::kRecordingFlagMotion) != 0;
    job.cardInfo = info;
    job.startVoltage = info[ci::kBatteryStart];
    job.endVoltage = info[ci::kBatteryEnd];
    job.fault = fault;
    ReadingPlanInput in;
    in.rate = job.rate;
    // A lead value of 12 is read as 8 channels, and a value other than 12 or 1 as 3. Each sector
    // holds whole frames: 328 / 8 = 41, 330 / 3 = 110, 320 / 1 = 320.
    in.channels = job.leadValue == 12 ? 8 : job.leadValue == 1 ? 1 : 3;
    in.samplesPerSector = job.leadValue == 12 ? 328 : job.leadValue == 1 ? 320 : 330;
    in.twelveLead = job.leadValue == 12;
    in.recordedSectors = session_.GetRecordedLength();
    if (!PlanParts(sheet, in, job.leadValue, job.plan)) return false;
    job.parts = parts_;
    job.cache = ImportCacheFor(sheet.recordFolder);
    context_ = std::make_unique<CardReadingContext>();
    thread_ = std::make_unique<AcquisitionThread>();
    // The thread is given this page, the context and a source made from the reader's card, which
    // is why OnDestroy joins it before letting go of them.
    thread_->Start(std::move(job), std::make_unique<CFileSectorSource>(reader_->card), *this, ProcessReadState(),
                   *context_);
    return true;
}

bool CAcquireDataImportDlg::StartFileReading(CAcquirePropertySheet& sheet) {
    const char16_t letter = session_.DriveLetter();
    if (!letter) return false;
    const uint32_t drive = letter;
    // The record count seeds every sector's check: without it no sector can be trusted.
    uint16_t seed = 0;
    const auto recordCount = plexmod::Bind<plexmod::ord::CardGetRecordCount>();
    if (!recordCount || !recordCount(drive, &seed)) return false;
    const auto sampleName = plexmod::Bind<plexmod::ord::CardGetSampleFileName>();
    const char16_t* name = sampleName ? sampleName(drive) : nullptr;
    if (!name) return false;
    auto file = CardFileReader::Open(letter, os::ToUtf8(name));
    if (!file) return false;

    const CAcquirePTInfoDlg& page = sheet.PatientPage();
    const uint8_t* log = page.CardRecord().data();
    const HookupData& hookup = page.CardData();
    RecordInfo& record = sheet.PatientPage().Record();
    FileAcquisitionJob job;
    int hours = 0;
    // hours only receives the call's second result; the length to read comes from
    // sheet.recordingHours in PlanParts.
    if (!RecordingKindShape(hookup.settings.kind, 3, job.recordChannels, hours)) return false;
    // The signed cast keeps negative codes: a stored 0xFFFFFFFF becomes -1.
    job.formatCode = int(int32_t(os::LoadU32(log + plexmod::logfile::kFormatCode)));
    job.checkSeed = seed;
    job.rate = uint32_t(record.signal.samplingRate);
    job.notch = notch;
    job.baseline = baseline;
    job.zeroLevel = ZeroLevelOf(record);
    // One of the three is enough: the analysis setting, the hookup's forced mode or the lowest bit
    // of the patient's flags.
    job.paceMarks = page.AnalysisConfig().PaceFlag() || hookup.settings.pacemakerMode == kPacemakerAreaForced ||
                    (hookup.patient.flags & 1);
    job.record = &record;
    job.logRecord = log;
    // The Reader owns this object and the job borrows the bare pointer, so reader_ may be reset
    // only after the reading has ended.
    reader_->files = std::make_unique<CardDriveFileSource>(letter);
    job.cardFiles = reader_->files.get();
    job.fault = fault;
    ReadingPlanInput in;
    if (!FileCardPlanInput(job.recordChannels, job.formatCode, in)) return false;
    in.rate = job.rate;
    in.recordedSectors = session_.GetRecordedLength();
    if (!PlanParts(sheet, in, job.recordChannels, job.plan)) return false;
    job.parts = parts_;
    job.cache = ImportCacheFor(sheet.recordFolder);
    context_ = std::make_unique<CardReadingContext>();
    thread_ = std::make_unique<AcquisitionThread>();
    thread_->Start(std::move(job), std::make_unique<CardFileSectorSource>(std::move(file)), *this, ProcessReadState(),
                   *context_);
    return true;
}

// --- the reading's side: posts only, except the one question -------------------------------

void CAcquireDataImportDlg::OnProgress(float percent) {
    // Stored first, then announced without a value: the interface reads progress_ when the message
    // arrives, so messages that piled up show the newest percent.
    progress_ = percent;
    ref_.Post(kMsgAcquire, kAcqProgress, 0);
}
void CAcquireDataImportDlg::OnReadingFinished() { ref_.Post(kMsgAcquire, kAcqProgress, kAcqCancelDisabled); }
// Blocks the reading thread until the interface answers. A result other than 1 means the data is
// not kept.
bool CAcquireDataImportDlg::AskKeepAfterReadError() { return ref_.Send(kMsgAcquire, kAcqAskKeep, 0) == 1; }
void CAcquireDataImportDlg::OnEnd(int code) { ref_.Post(kMsgAcquire, kAcqEnd, code); }

intptr_t CAcquireDataImportDlg::OnAcquireMessage(uintptr_t wParam, intptr_t lParam) {
    // Must be tested before plain progress, which shares its wParam. With busy_ false
    // OnQueryCancel asks no more, in step with the disabled button.
    if ((wParam == 0 || wParam == 1) && lParam == kAcqCancelDisabled) {
        busy_ = false;
        if (Sheet()) {
            if (auto* b = Sheet()->Button(kit::KitDialog::IDCANCEL)) b->Disable();
            Sheet()->RemoveCloseEntry();
        }
        return 0;
    }
    if (wParam == 0 || wParam == 1) {
        const int percent = int(progress_.load());
        if (gate_.Pass(NowMs(), percent)) {
            if (auto* text = dynamic_cast<::ui::CInfoStatic*>(Item(kProgressText)))
                text->SetText(FormatPercent(progressFormat_, percent), 0);
            if (auto* bar = dynamic_cast<::ui::CZPKProgressCtrl*>(Item(kBar))) bar->SetPos(percent);
            shownPercent_ = percent;
            ++redraws_;
        }
        return 0;
    }
    if (wParam == kAcqAskKeep) {
        const int answer = ::ui::AppMessageBox(Window(), LoadResStringCopy(2100), LoadResStringCopy(2008),
                                               ::ui::MB_YESNO | ::ui::MB_ICONWARNING);
        return answer == ::ui::IDYES ? 1 : 0;
    }
    if (wParam == kAcqEnd) {
        if (asking_) {  // the cancel question decides first
            // Kept for OnQueryCancel, which replays it after a No and drops it after a Yes; -100
            // stands for no end waiting.
            pendingEnd_ = lParam;
            return 0;
        }
        busy_ = false;
        // Points into thread_, so it is valid as long as that object is. Without a reading thread
        // it is null, which Complete tests for.
        outcome_ = thread_ ? &thread_->Outcome() : nullptr;
        if (cancelled_) {  // a confirmed cancel: nothing of the reading stays
            cancelled_ = false;
            DeleteWrittenFiles();
            if (Sheet()) Sheet()->EndDialog(kit::KitDialog::IDOK);
            return 0;
        }
        PlayAnimation(false);
        if (auto* status = dynamic_cast<::ui::CInfoStatic*>(Item(kStatus))) status->SetText(LoadResStringCopy(2092), 0);
        if (!Sheet()) return 0;
        Sheet()->Ref().Post(kit::PSM_SETWIZBUTTONS, 0, kit::PSWIZB_FINISH);
        Sheet()->Ref().Post(kMsgAcquire, kAcqEnd, lParam);
    }
    return 0;
}

// Returns false in every case, so it is EndDialog, not this answer, that closes the sheet after a
// confirmed cancel. The message box runs its own message loop, so the reading's end, the helper's
// message or the window's destruction can arrive while asking_ is true.
bool CAcquireDataImportDlg::OnQueryCancel() {
    if (!busy_ || asking_) return false;
    if (reader_) reader_->Ask(ReadControl::Pause);
    PlayAnimation(false);
    asking_ = true;
    const int answer = ::ui::AppMessageBox(Window(), LoadResStringCopy(2088), LoadResStringCopy(2008),
                                           ::ui::MB_YESNO | ::ui::MB_ICONWARNING);
    asking_ = false;
    if (!Window()) return false;
    auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet());
    if (answer != ::ui::IDYES) {
        PlayAnimation(true);
        // Comes before the Resume, since it creates reader_ if the helper finished during the
        // question. It does nothing when the reading already runs.
        BeginReading();
        if (reader_) reader_->Ask(ReadControl::Resume);
        if (pendingEnd_ != -100) {
            const intptr_t end = pendingEnd_;
            pendingEnd_ = -100;
            OnAcquireMessage(kAcqEnd, end);
        }
        return false;
    }
    EvtLogPrintf(u"Cancel Read Card!RecName=%s", sheet ? sheet->recordName : std::u16string());
    busy_ = false;
    if (preparing_) {  // no reading began: nothing was written
        // The helper's message may still come; with preparing_ cleared, BeginReading ignores it.
        preparing_ = false;
        if (Sheet()) Sheet()->EndDialog(kit::KitDialog::IDOK);
        return false;
    }
    if (reader_) reader_->Ask(ReadControl::Stop);
    // The files go once the reading has ended; it ends within one block.
    if (pendingEnd_ == -100 && thread_) {
        cancelled_ = true;
        return false;
    }
    pendingEnd_ = -100;
    DeleteWrittenFiles();
    if (Sheet()) Sheet()->EndDialog(kit::KitDialog::IDOK);
    return false;
}

// Folder and name are joined as they are, so part.folder has to end in its separator. ec is not
// looked at, because a reading need not have written each of these files. The journal closes last,
// so a program that dies halfway still leaves the list of parts behind.
void CAcquireDataImportDlg::DeleteWrittenFiles() {
    std::error_code ec;
    for (const AcquisitionPart& part : parts_) {
        for (const char16_t* ext : {u".dat", u".pac", u".beq", u".pef", u".acc", u".cfg", u".rif", u".ini"})
            std::filesystem::remove(ToPath(part.folder + part.name + ext), ec);
    }
    journal_.Close();
}

void CAcquireDataImportDlg::OnOK() {}

// Waits without asking for a stop, so it takes as long as the reading still runs.
void CAcquireDataImportDlg::JoinReading() {
    if (thread_) thread_->Join();
}

// The destructor calls this too, so it has to bear a second run. thread_ itself stays, which keeps
// the pointer in outcome_ valid.
void CAcquireDataImportDlg::OnDestroy() {
    // Never leave a reading behind the window: stop it and wait for its end (a reading
    // asking a question is released with No once the page's messages are cut).
    if (Messages()) Messages()->Cut();
    if (preparer_.joinable()) preparer_.join();
    if (thread_) {
        if (reader_) reader_->Ask(ReadControl::Stop);
        thread_->Join();
    }
    // Only after the join, because the reading uses the reader's card and files.
    reader_.reset();
    // The window goes before the reading's files became a record (the program's end cancelled
    // the wizard, even after the last block was read): nothing of it stays.
    if (journal_.IsOpen()) DeleteWrittenFiles();
}

}  // namespace card::ui
