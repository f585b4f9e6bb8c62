// SPDX-License-Identifier: MIT
#include "reason_text.h"

#include <QCoreApplication>
#include <cerrno>

#include "engine/engine.h"

namespace zav {

// Turns an error code into a sentence for the user in two steps: the category picks a branch, then
// the value picks the text within it. Categories compare by identity, so equal numbers from
// different sources stay apart: on Linux, value 1 is a missing "artista" under TagCategory but
// EPERM, "accesso negato", under the system category. A value that no case names, or a category
// not tested here, reaches the last line and gets the category's own message. The function keeps
// no state, so calls may come in any order.
QString ReasonText(std::error_code reason) {
  if (reason.category() == EngineCategory()) {
    switch (EngineError(reason.value())) {
      // This switch has no default: a value outside the listed ones leaves it without returning
      // and ends at the generic message below.
      case EngineError::kEmptyName:
        return QStringLiteral("il nuovo nome è vuoto");
      // Three distinct causes share one text, so the words alone do not tell which of them
      // occurred.
      case EngineError::kInvalidName:
      case EngineError::kOutsideDirectory:
      case EngineError::kThroughLink:
        return QStringLiteral("nome non valido");
      case EngineError::kHiddenName:
        return QStringLiteral("il nuovo nome comincia con \".\" e nasconderebbe il file");
      case EngineError::kCannotReplaceSafely:
        return QStringLiteral(
            "il file system non permette di rinominare senza rischio di "
            "sostituire un altro file");
    }
  } else if (reason.category() == TagCategory()) {
    // In TagField's order.
    static const char* const kFields[] = {
        QT_TRANSLATE_NOOP("ReasonText", "artista"),
        QT_TRANSLATE_NOOP("ReasonText", "artista dell'album"),
        QT_TRANSLATE_NOOP("ReasonText", "album"),
        QT_TRANSLATE_NOOP("ReasonText", "titolo"),
        QT_TRANSLATE_NOOP("ReasonText", "traccia"),
        QT_TRANSLATE_NOOP("ReasonText", "disco"),
        QT_TRANSLATE_NOOP("ReasonText", "anno"),
        QT_TRANSLATE_NOOP("ReasonText", "genere"),
        QT_TRANSLATE_NOOP("ReasonText", "data dello scatto"),
        QT_TRANSLATE_NOOP("ReasonText", "ora dello scatto"),
        QT_TRANSLATE_NOOP("ReasonText", "marca della fotocamera"),
        QT_TRANSLATE_NOOP("ReasonText", "modello della fotocamera")};
    // The codes from kNoArtist to kNoModel differ only in the field they name, so one sentence
    // serves them all. They must run without gaps in the order of kFields and start at 1: value 1
    // takes kFields[0], "artista", and value 4 takes kFields[3], "titolo". A field added to the
    // enum needs its caption at the same place here, or the index picks the wrong word or runs
    // past the table.
    const int value = reason.value();
    if (value >= int(TagError::kNoArtist) && value <= int(TagError::kNoModel))
      return QCoreApplication::translate("ReasonText", "manca il tag \"%1\"")
          .arg(QCoreApplication::translate("ReasonText", kFields[value - 1]));
    // Only codes outside the field range get here, so the default is left with values that have no
    // wording of their own.
    switch (TagError(value)) {
      case TagError::kUnknownFormat:
        return QCoreApplication::translate(
            "ReasonText", "non è un file musicale o una foto di cui leggere i tag");
      case TagError::kUnreadable:
        return QCoreApplication::translate("ReasonText", "i tag non si possono leggere");
      case TagError::kNotRegularFile:
        return QCoreApplication::translate("ReasonText", "non è un file normale");
      case TagError::kBadPattern:
        return QCoreApplication::translate("ReasonText", "lo schema dei tag non è valido");
      default:
        break;
    }
  } else if (reason.category() == JournalFolderCategory()) {
    // Kept apart from JournalCategory below: these codes concern the folder and the files in it,
    // and their numbers may coincide with the other enum's.
    switch (JournalFolderError(reason.value())) {
      case JournalFolderError::kNotOwned:
        return QStringLiteral("la cartella dei registri appartiene a un altro utente");
      case JournalFolderError::kOpenToOthers:
        return QStringLiteral("altri utenti possono scrivere nella cartella dei registri");
      case JournalFolderError::kNotAFolder:
        return QStringLiteral("la cartella dei registri è un collegamento o non è una cartella");
      case JournalFolderError::kNotAJournalFile:
        return QStringLiteral("il registro è un collegamento o non è un file");
    }
  } else if (reason.category() == PresetFolderCategory()) {
    switch (PresetFolderError(reason.value())) {
      case PresetFolderError::kNotOwned:
        return QCoreApplication::translate(
            "ReasonText", "la cartella delle impostazioni, o l'impostazione, è di un altro utente");
      case PresetFolderError::kOpenToOthers:
        return QCoreApplication::translate(
            "ReasonText",
            "altri utenti possono modificare la cartella delle impostazioni o l'impostazione");
      case PresetFolderError::kNotAFolder:
        return QCoreApplication::translate(
            "ReasonText", "la cartella delle impostazioni è un collegamento o non è una cartella");
      case PresetFolderError::kNotAPresetFile:
        return QCoreApplication::translate("ReasonText",
                                           "l'impostazione è un collegamento o non è un file");
      case PresetFolderError::kTooLarge:
        return QCoreApplication::translate("ReasonText", "il file è troppo grande");
    }
  } else if (reason.category() == JournalCategory()) {
    // The errors not listed fall through the default to the category's message, so a new
    // JournalError still yields a text before it gets a case here.
    switch (JournalError(reason.value())) {
      case JournalError::kNoJournalFolder:
        return QStringLiteral("nessuna cartella per i registri (HOME non è impostata)");
      case JournalError::kInsideJournalFolder:
        return QStringLiteral("la directory contiene i registri stessi");
      case JournalError::kNotAFile:
        return QStringLiteral("il nome ora indica una directory o un dispositivo, non il file");
      default:
        break;
    }
  } else if (reason.category() == std::generic_category() ||
             reason.category() == std::system_category()) {
    // On POSIX systems both categories carry errno values, so one switch serves codes made from
    // either.
    switch (reason.value()) {
      // POSIX lets a rename onto a directory that is not empty fail with either of these two, so
      // both mean that the name is taken.
      case EEXIST:
      case ENOTEMPTY:
        return QStringLiteral("esiste già un file con quel nome");
      case ENAMETOOLONG:
        return QStringLiteral("nome troppo lungo");
      case ENOENT:
        return QStringLiteral("il file o la directory non esiste più");
      case EACCES:
      case EPERM:
      case EROFS:
        return QStringLiteral("accesso negato");
      case EINVAL:
      case EILSEQ:
      case EISDIR:
        return QStringLiteral("nome non valido");
      case ENOTDIR:
        return QStringLiteral("una parte del percorso non è una directory");
      // A rename cannot cross from one mounted file system to another; the system reports that
      // with this code.
      case EXDEV:
        return QStringLiteral("non si può spostare su un altro file system");
      case ENOSPC:
        return QStringLiteral("spazio esaurito sul disco");
      default:
        break;
    }
  }
  // The system's messages come in the locale's encoding, hence fromLocal8Bit. The temporary string
  // lives until the end of the statement, long enough for the QString to copy its characters.
  return QString::fromLocal8Bit(reason.message().c_str());
}

}  // namespace zav
