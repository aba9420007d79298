#include "app/MainForm.h"

#include <QFont>
#include <QGuiApplication>

#include "app/EventGuard.h"
#include "app/WindowLogic.h"

namespace pelmora {

namespace {

// The layout is drawn in twips; 15 twips make a pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;

void Place(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
                        height / kTwipsPerPixel);
}

QFont Calibri(qreal points) {
    QFont font(QStringLiteral("Calibri"));
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Held while a run is in progress; a message box lifts it while it is up.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

MainForm::MainForm(CheckRun check, WorkerPool& pool)
    : ownMessages_(std::make_unique<WidgetMessageBoxes>(this)),
      ownEnd_(std::make_unique<ImmediateExit>()),
      messages_(*ownMessages_),
      end_(*ownEnd_),
      check_(std::move(check)),
      members_(pool) {
    Build();
}

MainForm::MainForm(CheckRun check, MessageBoxes& messages, ProgramEnd& end)
    : messages_(messages), end_(end), check_(std::move(check)) {
    Build();
}

void MainForm::Build() {
    // Carlito has Calibri's metrics, so the fixed layout keeps its look.
    QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Carlito"));

    setWindowTitle(QStringLiteral("Ostrel Pelmora"));
    setFixedSize(6375 / kTwipsPerPixel, 6090 / kTwipsPerPixel);

    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setText(QStringLiteral("Please select a database:"));
    label1_->setWordWrap(true);
    label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label1_->setFont(Calibri(9.75));
    Place(label1_, 600, 480, 1335, 615);

    fileBox_->setObjectName(QStringLiteral("FileBox"));
    fileBox_->setFont(Calibri(9.75));
    Place(fileBox_, 2280, 480, 2895, 765);

    checkButton_->setObjectName(QStringLiteral("CheckButton"));
    checkButton_->setText(QStringLiteral("Check"));
    checkButton_->setFont(Calibri(11.25));
    Place(checkButton_, 2400, 1560, 1575, 375);

    // Plain text, anchored at the top: a table name is never read as markup,
    // and once the area is full the newest lines are the hidden ones.
    jobOutputBox_->setObjectName(QStringLiteral("JobOutputBox"));
    jobOutputBox_->setTextFormat(Qt::PlainText);
    jobOutputBox_->setWordWrap(true);
    jobOutputBox_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    jobOutputBox_->setTextInteractionFlags(Qt::NoTextInteraction);
    jobOutputBox_->setFont(Calibri(9.75));
    Place(jobOutputBox_, 480, 2640, 5415, 2535);

    exitButton_->setObjectName(QStringLiteral("ExitButton"));
    exitButton_->setText(QStringLiteral("Exit"));
    exitButton_->setFont(Calibri(11.25));
    Place(exitButton_, 2400, 5520, 1575, 375);

    setTabOrder(checkButton_, fileBox_);
    setTabOrder(fileBox_, exitButton_);
    checkButton_->setFocus();

    connect(checkButton_, &QPushButton::clicked, this, [this] { CheckButtonClick(); });
    connect(exitButton_, &QPushButton::clicked, this, [this] { ExitButtonClick(); });
}

void MainForm::Load() {
    RunGuarded(messages_, end_, [this] { StartupCheck(fileBox_->Count(), output_, messages_, end_); });
}

void MainForm::CheckButtonClick() {
    RunGuarded(messages_, end_, [this] {
        WaitCursor wait;
        check_(fileBox_->SelectedFileName(), members_, frontend_);
    });
}

void MainForm::ExitButtonClick() {
    RunGuarded(messages_, end_, [this] { end_.EndProgram(0); });
}

}  // namespace pelmora
