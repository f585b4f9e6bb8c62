// SPDX-License-Identifier: MIT
#include "tag_pattern_field.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "engine/engine.h"

namespace zav {

// Builds the field and wires it so that typing, a menu choice and SetPattern all take one path:
// the line edit's textChanged runs Check, which parses the text, sets or clears the text of
// Mistake and then emits Changed. That label's text is also the record of validity: Pattern reads
// it to decide whether to hand the pattern out.
TagPatternField::TagPatternField(QWidget* parent) : QWidget(parent) {
  Label = new QLabel(tr("Nome dai &tag:"), this);
  Edit = new QLineEdit(this);
  Edit->setPlaceholderText(tr("es. %track:2% - %artist% - %title%"));
  Edit->setAccessibleName(tr("Schema del nome dai tag"));
  Edit->setToolTip(
      tr("Vuoto: i nomi vengono dai nomi attuali. Un file senza uno dei tag "
         "richiesti non viene rinominato."));
  Label->setBuddy(Edit);
  Fields = new QToolButton(this);
  Fields->setText(tr("Campi"));
  Fields->setPopupMode(QToolButton::InstantPopup);
  // Takes focus by click as well as by Tab, which is why the menu's field actions give it back to
  // Edit.
  Fields->setFocusPolicy(Qt::StrongFocus);
  Fields->setAccessibleName(tr("Inserisci un campo"));
  // In TagField's order.
  const QString captions[] = {tr("Artista"),
                              tr("Artista dell'album"),
                              tr("Album"),
                              tr("Titolo"),
                              tr("Traccia (2 cifre)"),
                              tr("Disco"),
                              tr("Anno"),
                              tr("Genere"),
                              tr("Data dello scatto"),
                              tr("Ora dello scatto"),
                              tr("Marca della fotocamera"),
                              tr("Modello della fotocamera")};
  auto* menu = new QMenu(Fields);
  // The index serves captions, kTagFieldNames and TagField alike, so captions needs an entry for
  // each of the kTagFieldCount fields, in the same order.
  for (std::size_t f = 0; f < kTagFieldCount; ++f) {
    QString field =
        QString::fromLatin1(kTagFieldNames[f].data(), qsizetype(kTagFieldNames[f].size()));
    // The track is offered with a width of two digits, as its caption says: its token ends in
    // ":2%", while the other fields are just the name between two percent signs.
    if (TagField(f) == TagField::kTrack) field += QStringLiteral(":2");
    const QString token = QLatin1Char('%') + field + QLatin1Char('%');
    // Text after a tab in an action's caption is shown in the menu's shortcut column, so the token
    // stands beside its caption without becoming a shortcut.
    connect(menu->addAction(captions[f] + QLatin1Char('\t') + token), &QAction::triggered, this,
            [this, token] {
              // Replaces the selection, if there is one, and triggers Check through textChanged.
              Edit->insert(token);
              Edit->setFocus();
            });
  }
  menu->addSeparator();
  connect(menu->addAction(tr("Simbolo di percentuale") + QStringLiteral("\t%%")),
          &QAction::triggered, this, [this] { Edit->insert(QStringLiteral("%%")); });
  Fields->setMenu(menu);
  Mistake = new QLabel(this);
  Mistake->setStyleSheet(QStringLiteral("color: #b00000"));
  Mistake->setWordWrap(true);
  Mistake->hide();

  auto* row = new QHBoxLayout;
  row->addWidget(Label);
  row->addWidget(Edit, 1);
  row->addWidget(Fields);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(row);
  layout->addWidget(Mistake);
  connect(Edit, &QLineEdit::textChanged, this, &TagPatternField::Check);
}

std::string TagPatternField::Pattern() const {
  // Tests the text and not the visibility, since isVisible() is also false while the window itself
  // is hidden. An empty result can therefore mean an empty field or a mistake.
  if (!Mistake->text().isEmpty()) return {};
  const QByteArray bytes = Edit->text().toUtf8();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void TagPatternField::SetPattern(std::string_view pattern) {
  // Setting the text already shown emits no textChanged, so neither Check nor Changed follows.
  Edit->setText(QString::fromUtf8(pattern.data(), qsizetype(pattern.size())));
}

void TagPatternField::Check() {
  // Named so that the bytes outlive the view passed to the parser. Only the verdict is used here;
  // the parsed pattern is dropped.
  const QByteArray bytes = Edit->text().toUtf8();
  TagPattern pattern;
  TagPatternMistake mistake;
  const bool valid = ParseTagPattern(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                     pattern, mistake);
  Mistake->setText(valid ? QString()
                         : tr("Schema non valido: ogni campo va tra due %, come %title%; "
                              "%% per il simbolo di percentuale; la larghezza (da 1 a 9) "
                              "solo per traccia e disco, come %track:2%."));
  Mistake->setVisible(!valid);
  // Comes last, so that a listener calling Pattern() sees the verdict on the new text. It is
  // emitted for invalid text too, when Pattern() turns empty.
  emit Changed();
}

}  // namespace zav
