<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Options</name>
    <message>
        <source> Posizione </source>
        <translation> Position </translation>
    </message>
    <message>
        <source> Stringa da inserire </source>
        <translation> Text to insert </translation>
    </message>
    <message>
        <source>Cambia &apos;-&apos; in spazi</source>
        <translation>Change &apos;-&apos; to spaces</translation>
    </message>
    <message>
        <source>Cambia &apos;_&apos; in spazi</source>
        <translation>Change &apos;_&apos; to spaces</translation>
    </message>
    <message>
        <source>Cifre</source>
        <translation>Digits</translation>
    </message>
    <message>
        <source>Considera anche l&apos;estensione</source>
        <translation>Include the extension</translation>
    </message>
    <message>
        <source>Converti in minuscole</source>
        <translation>Convert to lower case</translation>
    </message>
    <message>
        <source>Converti nd in nD</source>
        <translation>Convert nd to nD</translation>
    </message>
    <message>
        <source>Elimina doppi spazi</source>
        <translation>Remove double spaces</translation>
    </message>
    <message>
        <source>Escludi</source>
        <translation>Exclude</translation>
    </message>
    <message>
        <source>Fine</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Ignora maiuscole</source>
        <translation>Ignore case</translation>
    </message>
    <message>
        <source>Includi</source>
        <translation>Include</translation>
    </message>
    <message>
        <source>Inizio</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Inserisci</source>
        <translation>Insert</translation>
    </message>
    <message>
        <source>Inverti separazione da</source>
        <translation>Swap the parts around</translation>
    </message>
    <message>
        <source>Maiuscola iniziale</source>
        <translation>Capital first letter</translation>
    </message>
    <message>
        <source>Maiuscola l&apos;iniziale di ogni parola</source>
        <translation>Capitalise every word</translation>
    </message>
    <message>
        <source>Maiuscola numeri romani</source>
        <translation>Capital Roman numerals</translation>
    </message>
    <message>
        <source>Maiuscola parole tra parentesi</source>
        <translation>Capitals in parentheses</translation>
    </message>
    <message>
        <source>Numera da</source>
        <translation>Number from</translation>
    </message>
    <message>
        <source>Numero d&apos;ordine</source>
        <translation>Running number</translation>
    </message>
    <message>
        <source>Ordine naturale</source>
        <translation>Natural order</translation>
    </message>
    <message>
        <source>Passo</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>Rinomina tutto in</source>
        <translation>Rename all to</translation>
    </message>
    <message>
        <source>Separatore</source>
        <translation>Separator</translation>
    </message>
    <message>
        <source>Sostituisci</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Spazio</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Spazio-Spazio</source>
        <translation>Space-Space</translation>
    </message>
    <message>
        <source>con</source>
        <translation>with</translation>
    </message>
    <message>
        <source>the field below</source>
        <translation>the field below</translation>
    </message>
    <message>
        <source>the field below it</source>
        <translation>the field below it</translation>
    </message>
    <message>
        <source>Nome dai tag</source>
        <translation>Name from tags</translation>
    </message>
    <message>
        <source>Al loro posto</source>
        <translation>In their place</translation>
    </message>
    <message>
        <source>Espressione regolare</source>
        <translation>Regular expression</translation>
    </message>
    <message>
        <source>Estensione</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>Iniziali maiuscole, resto minuscolo</source>
        <translation>Initials capital, the rest small</translation>
    </message>
    <message>
        <source>Invariata</source>
        <translation>Unchanged</translation>
    </message>
    <message>
        <source>Maiuscola</source>
        <translation>Capital</translation>
    </message>
    <message>
        <source>Maiuscole e minuscole Unicode</source>
        <translation>Unicode capitals and small letters</translation>
    </message>
    <message>
        <source>Mantieni l&apos;estensione</source>
        <translation>Keep the extension</translation>
    </message>
    <message>
        <source>Minuscola</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>Nomi validi ovunque</source>
        <translation>Names valid everywhere</translation>
    </message>
    <message>
        <source>Rimuovi caratteri</source>
        <translation>Remove characters</translation>
    </message>
    <message>
        <source>Traslittera in ASCII</source>
        <translation>Transliterate to ASCII</translation>
    </message>
    <message>
        <source>Data dello scatto</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <source>Data di modifica</source>
        <translation>Date modified</translation>
    </message>
    <message>
        <source>Dimensione</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Nome</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Ordina per</source>
        <translation>Order by</translation>
    </message>
    <message>
        <source>Con i file associati</source>
        <translation>With companion files</translation>
    </message>
</context>
<context>
    <name>zav::Anteprima</name>
    <message>
        <source>Anteprima — %1</source>
        <translation>Preview — %1</translation>
    </message>
    <message>
        <source>&amp;Mostra:</source>
        <translation>&amp;Show:</translation>
    </message>
    <message>
        <source>Tutti</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Solo modificati</source>
        <translation>Changed only</translation>
    </message>
    <message>
        <source>Solo rifiutati</source>
        <translation>Refused only</translation>
    </message>
    <message>
        <source>Mostra</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>File della directory</source>
        <translation>Files of the directory</translation>
    </message>
    <message>
        <source>Nessuna directory scelta</source>
        <translation>No directory chosen</translation>
    </message>
    <message>
        <source>La directory selezionata non esiste</source>
        <translation>The selected directory does not exist</translation>
    </message>
    <message>
        <source>La directory non si può leggere: %1</source>
        <translation>The directory cannot be read: %1</translation>
    </message>
    <message>
        <source>%1 da rinominare, %2 invariati, %3 rifiutati</source>
        <translation>%1 to rename, %2 unchanged, %3 refused</translation>
    </message>
    <message>
        <source>Solo esclusi dai filtri</source>
        <translation>Left out by the filters only</translation>
    </message>
    <message>
        <source>, %1 esclusi dai filtri</source>
        <translation>, %1 left out by the filters</translation>
    </message>
    <message>
        <source>Nuovo nome</source>
        <translation>New name</translation>
    </message>
    <message>
        <source>&amp;Ripristina</source>
        <translation>&amp;Restore</translation>
    </message>
    <message>
        <source>Ripristina il nome dato dalle opzioni</source>
        <translation>Restore the name the options give</translation>
    </message>
    <message>
        <source>Le righe scelte riprendono il nome dato dalle opzioni, al posto di quello scritto</source>
        <translation>The selected rows take the name the options give again, in place of the one typed</translation>
    </message>
    <message>
        <source>Nessun nome è stato incollato: queste righe non sono il nome di un file della directory, un TAB e il nuovo nome.</source>
        <translation>No name was pasted: these lines are not the name of a file of the folder, a TAB and the new name.</translation>
    </message>
    <message>
        <source>Nessun nome è stato incollato: i nomi sono %1 e le righe %2. Scegli tante righe quanti sono i nomi, o la riga da cui cominciare.</source>
        <translation>No name was pasted: there are %1 names and %2 rows. Select as many rows as there are names, or the row to start from.</translation>
    </message>
    <message>
        <source>1 nome scritto a mano</source>
        <translation>1 name typed by hand</translation>
    </message>
    <message>
        <source>%1 nomi scritti a mano</source>
        <translation>%1 names typed by hand</translation>
    </message>
    <message>
        <source> (%1 da correggere)</source>
        <translation> (%1 to mend)</translation>
    </message>
    <message>
        <source>: non gli si applicano %1</source>
        <translation>: not touched by %1</translation>
    </message>
    <message>
        <source>Impossibile rinominare &quot;%1&quot;: %2</source>
        <translation>Cannot rename &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>File scelti: %1</source>
        <translation>Files chosen: %1</translation>
    </message>
    <message>
        <source>File scelti: %1, in %2 cartelle</source>
        <translation>Files chosen: %1, in %2 folders</translation>
    </message>
</context>
<context>
    <name>zav::Cronologia</name>
    <message>
        <source>nessuna opzione</source>
        <translation>no option</translation>
    </message>
    <message>
        <source>previsti: %1, interrotta</source>
        <translation>planned: %1, cut short</translation>
    </message>
    <message>
        <source>rinominati: %1</source>
        <translation>renamed: %1</translation>
    </message>
    <message>
        <source>, non rinominati: %1</source>
        <translation>, not renamed: %1</translation>
    </message>
    <message>
        <source>, interrotta</source>
        <translation>, interrupted</translation>
    </message>
    <message>
        <source>non registrata: non si può annullare</source>
        <translation>not recorded: cannot be undone</translation>
    </message>
    <message>
        <source>nulla da annullare</source>
        <translation>nothing to undo</translation>
    </message>
    <message>
        <source>il file system ha rinumerato i file: non si può annullare</source>
        <translation>the file system renumbered the files: cannot be undone</translation>
    </message>
    <message>
        <source>annullata</source>
        <translation>undone</translation>
    </message>
    <message>
        <source>annullata in parte (restituiti: %1, rimasti: %2)</source>
        <translation>partly undone (given back: %1, left: %2)</translation>
    </message>
    <message>
        <source>torna al nome precedente</source>
        <translation>goes back to its old name</translation>
    </message>
    <message>
        <source>ha già il nome precedente</source>
        <translation>has its old name already</translation>
    </message>
    <message>
        <source>resterebbe così: %1</source>
        <translation>would stay as it is: %1</translation>
    </message>
    <message>
        <source>Nome attuale</source>
        <translation>Name now</translation>
    </message>
    <message>
        <source>Nome precedente</source>
        <translation>Old name</translation>
    </message>
    <message>
        <source>Esito</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>Cronologia</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Conversioni &amp;registrate, dalla più recente:</source>
        <translation>&amp;Recorded runs, the newest first:</translation>
    </message>
    <message>
        <source>N.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Cartella</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Opzioni</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>Stato</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Conversioni registrate</source>
        <translation>Recorded runs</translation>
    </message>
    <message>
        <source>Cosa &amp;farebbe l&apos;annullamento:</source>
        <translation>What taking it back &amp;would do:</translation>
    </message>
    <message>
        <source>Cosa farebbe l&apos;annullamento</source>
        <translation>What taking it back would do</translation>
    </message>
    <message>
        <source>File della conversione scelta</source>
        <translation>Files of the chosen run</translation>
    </message>
    <message>
        <source>&amp;Annulla la conversione</source>
        <translation>Take &amp;back the run</translation>
    </message>
    <message>
        <source>&amp;Chiudi</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Impossibile leggere i registri in &quot;%1&quot;: %2.</source>
        <translation>Cannot read the journals in &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>registro danneggiato: %1</source>
        <translation>damaged journal: %1</translation>
    </message>
    <message>
        <source>mai scritta per intero: nulla da annullare</source>
        <translation>never written whole: nothing to undo</translation>
    </message>
    <message>
        <source>Nessuna conversione è stata registrata.</source>
        <translation>No run has been recorded.</translation>
    </message>
    <message>
        <source>Questa conversione non può essere annullata: %1.</source>
        <translation>This run cannot be taken back: %1.</translation>
    </message>
    <message>
        <source>1 file tornerebbe al nome precedente.</source>
        <translation>1 file would go back to its old name.</translation>
    </message>
    <message>
        <source>%1 file tornerebbero al nome precedente.</source>
        <translation>%1 files would go back to their old names.</translation>
    </message>
    <message>
        <source> File che resterebbero come sono: %1.</source>
        <translation> Files that would stay as they are: %1.</translation>
    </message>
    <message>
        <source>Impossibile annullare la conversione: %1.</source>
        <translation>Cannot undo the run: %1.</translation>
    </message>
    <message>
        <source>Prima vanno annullate le conversioni successive che ne hanno toccato i file:</source>
        <translation>First the later runs that touched its files must be taken back:</translation>
    </message>
    <message>
        <source>N. %1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source> (%1): ha rinominato alcuni degli stessi file o nomi</source>
        <translation> (%1): renamed some of the same files or names</translation>
    </message>
    <message>
        <source>Annullare la conversione %1 in &quot;%2&quot;?
1 file tornerà al nome precedente.</source>
        <translation>Take back run %1 in &quot;%2&quot;?
1 file will go back to its old name.</translation>
    </message>
    <message>
        <source>Annullare la conversione %1 in &quot;%2&quot;?
%3 file torneranno al nome precedente.</source>
        <translation>Take back run %1 in &quot;%2&quot;?
%3 files will go back to their old names.</translation>
    </message>
</context>
<context>
    <name>zav::Dialogs</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Browse For Folder</source>
        <translation>Browse For Folder</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>File System</translation>
    </message>
</context>
<context>
    <name>zav::MessageWithList</name>
    <message>
        <source>Elenco completo</source>
        <translation>Full list</translation>
    </message>
</context>
<context>
    <name>zav::OptionsPanel</name>
    <message>
        <source>auto</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>tutti i file, per esempio *.mp3 *.flac</source>
        <translation>every file, for example *.mp3 *.flac</translation>
    </message>
    <message>
        <source>nessuno, per esempio *bozza*</source>
        <translation>none, for example *draft*</translation>
    </message>
    <message>
        <source>&amp;Salva</source>
        <translation>Sa&amp;ve</translation>
    </message>
    <message>
        <source>E&amp;limina</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>Imposta&amp;zioni</source>
        <translation>&amp;Presets</translation>
    </message>
    <message>
        <source>Elimina l&apos;impostazione</source>
        <translation>Delete the preset</translation>
    </message>
    <message>
        <source>Salva l&apos;impostazione</source>
        <translation>Save the preset</translation>
    </message>
    <message>
        <source>Impossibile leggere le impostazioni salvate: %1.</source>
        <translation>Cannot read the saved presets: %1.</translation>
    </message>
    <message>
        <source>Impossibile leggere l&apos;impostazione &quot;%1&quot;: %2.</source>
        <translation>Cannot read the preset &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>Impostazione &quot;%1&quot; applicata.</source>
        <translation>Preset &quot;%1&quot; applied.</translation>
    </message>
    <message>
        <source>Impossibile salvare l&apos;impostazione &quot;%1&quot;: %2.</source>
        <translation>Cannot save the preset &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>Impostazione &quot;%1&quot; salvata.</source>
        <translation>Preset &quot;%1&quot; saved.</translation>
    </message>
    <message>
        <source>Eliminare l&apos;impostazione &quot;%1&quot;?</source>
        <translation>Delete the preset &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>Impossibile eliminare l&apos;impostazione &quot;%1&quot;: %2.</source>
        <translation>Cannot delete the preset &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>Impostazione &quot;%1&quot; eliminata.</source>
        <translation>Preset &quot;%1&quot; deleted.</translation>
    </message>
    <message>
        <source>L&apos;impostazione &quot;%1&quot; è danneggiata alla riga %2 (%3) e non è stata applicata.</source>
        <translation>The preset &quot;%1&quot; is damaged at line %2 (%3) and was not applied.</translation>
    </message>
    <message>
        <source>Esito delle impostazioni</source>
        <translation>Outcome of the presets</translation>
    </message>
    <message>
        <source>un nome di al più %1 byte, senza &quot;/&quot; né caratteri di controllo, che non cominci con &quot;.&quot;</source>
        <translation>a name of at most %1 bytes, without &quot;/&quot; or control characters, not starting with &quot;.&quot;</translation>
    </message>
    <message>
        <source>Scrivi nel campo &quot;Impostazioni&quot; il nome con cui salvarla: %1.</source>
        <translation>Type in the &quot;Presets&quot; field the name to save it under: %1.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; non può essere il nome di un&apos;impostazione: serve %2.</source>
        <translation>&quot;%1&quot; cannot name a preset: it takes %2.</translation>
    </message>
    <message>
        <source>Dal carattere: 1 è il primo, -1 l&apos;ultimo</source>
        <translation>From character: 1 is the first, -1 the last</translation>
    </message>
    <message>
        <source>nessuno</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Quanti caratteri</source>
        <translation>How many characters</translation>
    </message>
    <message>
        <source>Quanti caratteri rimuovere</source>
        <translation>How many characters to remove</translation>
    </message>
</context>
<context>
    <name>zav::PreviewModel</name>
    <message>
        <source>invariato</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>da rinominare</source>
        <translation>to rename</translation>
    </message>
    <message>
        <source>rifiutato: %1</source>
        <translation>refused: %1</translation>
    </message>
    <message>
        <source>N. %1
Vecchio nome: %2
Nuovo nome: %3
Stato: %4</source>
        <translation>No. %1
Old name: %2
New name: %3
State: %4</translation>
    </message>
    <message>
        <source>N.</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Vecchio nome</source>
        <translation>Old name</translation>
    </message>
    <message>
        <source>Nuovo nome</source>
        <translation>New name</translation>
    </message>
    <message>
        <source>Stato</source>
        <translation>State</translation>
    </message>
    <message>
        <source>escluso dai filtri</source>
        <translation>left out by the filters</translation>
    </message>
    <message>
        <source>da rinominare, passando per un nome temporaneo</source>
        <translation>to rename, through a temporary name</translation>
    </message>
    <message>
        <source>da correggere: %1</source>
        <translation>to mend: %1</translation>
    </message>
    <message>
        <source>scritto a mano, da rinominare</source>
        <translation>typed by hand, to rename</translation>
    </message>
    <message>
        <source>scritto a mano, invariato</source>
        <translation>typed by hand, unchanged</translation>
    </message>
    <message>
        <source>scritto a mano, escluso dai filtri</source>
        <translation>typed by hand, left out by the filters</translation>
    </message>
    <message>
        <source>scritto a mano, rifiutato: %1</source>
        <translation>typed by hand, refused: %1</translation>
    </message>
    <message>
        <source>Nome scritto a mano.</source>
        <translation>Name typed by hand.</translation>
    </message>
    <message>
        <source>Nome scritto a mano: non gli si applicano %1.</source>
        <translation>Name typed by hand: not touched by %1.</translation>
    </message>
    <message>
        <source> (scritto a mano)</source>
        <translation> (typed by hand)</translation>
    </message>
    <message>
        <source>
Cartella: %1</source>
        <translation>
Folder: %1</translation>
    </message>
</context>
<context>
    <name>zav::RegexMistake</name>
    <message>
        <source>Il testo di &quot;con&quot; non va con l&apos;espressione regolare (al carattere %1): %2.</source>
        <translation>The text of &quot;con&quot; does not go with the regular expression (at character %1): %2.</translation>
    </message>
    <message>
        <source>L&apos;espressione regolare di &quot;Sostituisci&quot; non è valida (al carattere %1): %2.</source>
        <translation>The regular expression of &quot;Sostituisci&quot; is not valid (at character %1): %2.</translation>
    </message>
</context>
<context>
    <name>zav::TForm1</name>
    <message>
        <source>Seleziona la Directory</source>
        <translation>Select the Directory</translation>
    </message>
    <message>
        <source>con</source>
        <translation>with</translation>
    </message>
    <message>
        <source>&amp;Converti</source>
        <translation>&amp;Convert</translation>
    </message>
    <message>
        <source>&amp;Esci</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Scegli la directory</source>
        <translation>Choose the directory</translation>
    </message>
    <message>
        <source>Scegli la directory (F4)</source>
        <translation>Choose the directory (F4)</translation>
    </message>
    <message>
        <source>Apre la scelta della directory (F4)</source>
        <translation>Opens the choice of the directory (F4)</translation>
    </message>
    <message>
        <source>Scegli la directory contenente i files</source>
        <translation>Choose the directory holding the files</translation>
    </message>
    <message>
        <source>La directory selezionata non esiste. Scegline un&apos;altra</source>
        <translation>The selected directory does not exist. Choose another one</translation>
    </message>
    <message>
        <source>Il registro dell&apos;ultima conversione in &quot;%1&quot; è danneggiato: la conversione non può essere annullata.</source>
        <translation>The journal of the last run in &quot;%1&quot; is damaged: the run cannot be undone.</translation>
    </message>
    <message>
        <source>L&apos;ultima conversione in &quot;%1&quot; non è stata registrata e non può essere annullata.</source>
        <translation>The last run in &quot;%1&quot; was not recorded and cannot be undone.</translation>
    </message>
    <message>
        <source> Annulla di nuovo per annullare la conversione precedente.</source>
        <translation> Undo again to undo the run before it.</translation>
    </message>
    <message>
        <source>Non c&apos;è nessuna conversione da annullare.</source>
        <translation>There is no run to undo.</translation>
    </message>
    <message>
        <source>Non c&apos;è nessuna conversione da annullare in &quot;%1&quot;.</source>
        <translation>There is no run to undo in &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Impossibile annullare la conversione: %1.</source>
        <translation>Cannot undo the run: %1.</translation>
    </message>
    <message>
        <source>Nessun file dell&apos;ultima conversione in &quot;%1&quot; può tornare al nome precedente.</source>
        <translation>No file of the last run in &quot;%1&quot; can go back to its old name.</translation>
    </message>
    <message>
        <source>Annullare l&apos;ultima conversione in &quot;%1&quot;?
1 file tornerà al nome precedente.</source>
        <translation>Undo the last run in &quot;%1&quot;?
1 file will go back to its old name.</translation>
    </message>
    <message>
        <source>Annullare l&apos;ultima conversione in &quot;%1&quot;?
%2 file torneranno al nome precedente.</source>
        <translation>Undo the last run in &quot;%1&quot;?
%2 files will go back to their old names.</translation>
    </message>
    <message>
        <source>Con questa opzione perderai i nomi dei file originali, sei sicuro?</source>
        <translation>With this option you will lose the original file names, are you sure?</translation>
    </message>
    <message>
        <source>Non puoi attivare questa opzione se vuoi rinominare tutti i file allo stesso modo</source>
        <translation>You cannot turn this option on if you want to rename all the files the same way</translation>
    </message>
    <message>
        <source>cambia il simbolo _ in uno spazio</source>
        <translation>changes the _ symbol to a space</translation>
    </message>
    <message>
        <source>cambia tutte le lettere in minuscole</source>
        <translation>changes every letter to lower case</translation>
    </message>
    <message>
        <source>capolettera maiuscola</source>
        <translation>capital first letter</translation>
    </message>
    <message>
        <source>cambia il simbolo - in uno spazio</source>
        <translation>changes the - symbol to a space</translation>
    </message>
    <message>
        <source>sostituisce gruppi di lettere</source>
        <translation>replaces groups of letters</translation>
    </message>
    <message>
        <source>cambia 2d in 2D, 3d in 3D e 4d in 4D</source>
        <translation>changes 2d to 2D, 3d to 3D and 4d to 4D</translation>
    </message>
    <message>
        <source>cambia ii in II, iii in III</source>
        <translation>changes ii to II, iii to III</translation>
    </message>
    <message>
        <source>Maiuscola tutte le iniziali delle parole</source>
        <translation>Capitalises the first letter of every word</translation>
    </message>
    <message>
        <source>maiuscola tutte le parole tra parentesi tonde</source>
        <translation>capitalises every word in round brackets</translation>
    </message>
    <message>
        <source>Rimuove uno spazio nel caso ce ne siano due</source>
        <translation>Removes one space where there are two</translation>
    </message>
    <message>
        <source>Rinomina tutti i file allo stesso modo, aggiungendo un numero d&apos;ordine</source>
        <translation>Renames all the files the same way, adding a running number</translation>
    </message>
    <message>
        <source>Aggiunge una stringa o un numero d&apos;ordine all&apos;inizio o alla fine del nome del file, usando il separatore specificato</source>
        <translation>Adds a text or a running number at the start or the end of the file name, with the separator given</translation>
    </message>
    <message>
        <source>Testo fisso</source>
        <translation>Fixed text</translation>
    </message>
    <message>
        <source>Testo fisso da inserire</source>
        <translation>Fixed text to insert</translation>
    </message>
    <message>
        <source>Separatore personalizzato</source>
        <translation>Custom separator</translation>
    </message>
    <message>
        <source>Testo del separatore personalizzato</source>
        <translation>Text of the custom separator</translation>
    </message>
    <message>
        <source>L&apos;ultima conversione in &quot;%1&quot; non può essere annullata: %2.</source>
        <translation>The last run in &quot;%1&quot; cannot be undone: %2.</translation>
    </message>
    <message>
        <source>Cronologia</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Cronologia (Ctrl+H)</source>
        <translation>History (Ctrl+H)</translation>
    </message>
    <message>
        <source>Apre la cronologia delle conversioni, da cui annullarne una (Ctrl+H)</source>
        <translation>Opens the history of the runs, from which one can be taken back (Ctrl+H)</translation>
    </message>
    <message>
        <source>Un nome è stato scritto a mano per un file di questa directory: cambiando directory va perso. Cambiare directory?</source>
        <translation>A name was typed by hand for a file of this folder: changing the folder loses it. Change the folder?</translation>
    </message>
    <message>
        <source>%1 nomi sono stati scritti a mano per i file di questa directory: cambiando directory vanno persi. Cambiare directory?</source>
        <translation>%1 names were typed by hand for the files of this folder: changing the folder loses them. Change the folder?</translation>
    </message>
    <message>
        <source>Un nome scritto a mano è da correggere: è segnato nell&apos;anteprima. Correggilo, o ripristina il nome delle opzioni, prima di convertire.</source>
        <translation>A name typed by hand needs mending: it is marked in the preview. Mend it, or restore the options&apos; name, before converting.</translation>
    </message>
    <message>
        <source>%1 nomi scritti a mano sono da correggere: sono segnati nell&apos;anteprima. Correggili, o ripristina i nomi delle opzioni, prima di convertire.</source>
        <translation>%1 names typed by hand need mending: they are marked in the preview. Mend them, or restore the options&apos; names, before converting.</translation>
    </message>
    <message>
        <source>I nomi scritti a mano valgono per tutti i file di una directory, non per i file scelti: ripristina i nomi delle opzioni, o scegli la directory.</source>
        <translation>Names typed by hand are for all the files of a directory, not for files chosen: give the names back to the options, or choose the directory.</translation>
    </message>
</context>
<context>
    <name>zav::TForm2</name>
    <message>
        <source>Conversione</source>
        <translation>Renaming</translation>
    </message>
    <message>
        <source>Directory corrente </source>
        <translation>Current directory </translation>
    </message>
    <message>
        <source>Conversione da </source>
        <translation>Renaming from </translation>
    </message>
    <message>
        <source>Conversione a </source>
        <translation>Renaming to </translation>
    </message>
    <message>
        <source>Totale conversioni </source>
        <translation>Total renamed </translation>
    </message>
    <message>
        <source>Esci</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Impossibile aprire la directory &quot;%1&quot;: %2.
Nessun file è stato rinominato.</source>
        <translation>Cannot open the directory &quot;%1&quot;: %2.
No file was renamed.</translation>
    </message>
    <message>
        <source>1 file non è stato rinominato:

</source>
        <translation>1 file was not renamed:

</translation>
    </message>
    <message>
        <source>%1 file non sono stati rinominati:

</source>
        <translation>%1 files were not renamed:

</translation>
    </message>
    <message>
        <source>
… e altri %1.</source>
        <translation>
… and %1 more.</translation>
    </message>
    <message>
        <source> (il file ora si chiama &quot;%1&quot;)</source>
        <translation> (the file is now named &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>La conversione è stata annullata, ma non è stato possibile segnarlo nel registro (%1).</source>
        <translation>The run was undone, but this could not be marked in the journal (%1).</translation>
    </message>
    <message>
        <source>Questa conversione non potrà essere annullata: impossibile scriverne il registro (%1).</source>
        <translation>This run cannot be undone: its journal could not be written (%1).</translation>
    </message>
    <message>
        <source>Impossibile annullare la conversione in &quot;%1&quot;: %2.
Nessun file è stato rinominato.</source>
        <translation>The run in &quot;%1&quot; cannot be undone: %2.
No file was renamed.</translation>
    </message>
    <message>
        <source>Avanzamento</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>1 file non è tornato al nome precedente:

</source>
        <translation>1 file did not get its old name back:

</translation>
    </message>
    <message>
        <source>%1 file non sono tornati al nome precedente:

</source>
        <translation>%1 files did not get their old names back:

</translation>
    </message>
    <message>
        <source>%1: ha già il nome precedente</source>
        <translation>%1: has its old name already</translation>
    </message>
    <message>
        <source>Questa conversione non potrà essere annullata: %1.</source>
        <translation>This run cannot be undone: %1.</translation>
    </message>
    <message>
        <source>Alcuni nomi scritti a mano sono da correggere: sono segnati nell&apos;anteprima.
Nessun file è stato rinominato.</source>
        <translation>Some names typed by hand need mending: they are marked in the preview.
No file was renamed.</translation>
    </message>
    <message>
        <source>Impossibile rinominare &quot;%1&quot;: %2.
Nessun file è stato rinominato.</source>
        <translation>Cannot rename &quot;%1&quot;: %2.
No file was renamed.</translation>
    </message>
</context>
<context>
    <name>zav::TagPatternField</name>
    <message>
        <source>Nome dai &amp;tag:</source>
        <translation>Name from &amp;tags:</translation>
    </message>
    <message>
        <source>es. %track:2% - %artist% - %title%</source>
        <translation>e.g. %track:2% - %artist% - %title%</translation>
    </message>
    <message>
        <source>Schema del nome dai tag</source>
        <translation>Pattern of the name from tags</translation>
    </message>
    <message>
        <source>Vuoto: i nomi vengono dai nomi attuali. Un file senza uno dei tag richiesti non viene rinominato.</source>
        <translation>Empty: the names come from the current names. A file without one of the tags asked for is not renamed.</translation>
    </message>
    <message>
        <source>Campi</source>
        <translation>Fields</translation>
    </message>
    <message>
        <source>Inserisci un campo</source>
        <translation>Insert a field</translation>
    </message>
    <message>
        <source>Artista</source>
        <translation>Artist</translation>
    </message>
    <message>
        <source>Artista dell&apos;album</source>
        <translation>Album artist</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Titolo</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Traccia (2 cifre)</source>
        <translation>Track (2 digits)</translation>
    </message>
    <message>
        <source>Disco</source>
        <translation>Disc</translation>
    </message>
    <message>
        <source>Anno</source>
        <translation>Year</translation>
    </message>
    <message>
        <source>Genere</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Data dello scatto</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <source>Ora dello scatto</source>
        <translation>Time taken</translation>
    </message>
    <message>
        <source>Marca della fotocamera</source>
        <translation>Camera make</translation>
    </message>
    <message>
        <source>Modello della fotocamera</source>
        <translation>Camera model</translation>
    </message>
    <message>
        <source>Simbolo di percentuale</source>
        <translation>Percent sign</translation>
    </message>
    <message>
        <source>Data di modifica</source>
        <translation>Date modified</translation>
    </message>
    <message>
        <source>Data di creazione</source>
        <translation>Date created</translation>
    </message>
    <message>
        <source>Data dello scatto, o di modifica</source>
        <translation>Date taken, or modified</translation>
    </message>
    <message>
        <source>Numero progressivo</source>
        <translation>Running number</translation>
    </message>
    <message>
        <source>Schema non valido: un % senza il % che lo chiude (%% per il simbolo di percentuale).</source>
        <translation>Pattern not valid: a % without the % that closes it (%% for the percent sign).</translation>
    </message>
    <message>
        <source>Schema non valido: in %1 la larghezza non è una cifra da 1 a 9.</source>
        <translation>Pattern not valid: in %1 the width is not a digit from 1 to 9.</translation>
    </message>
    <message>
        <source>Schema non valido: %1 non è un campo (li elenca &quot;Campi&quot;).</source>
        <translation>Pattern not valid: %1 is not a field (&quot;Fields&quot; lists them).</translation>
    </message>
    <message>
        <source>Schema non valido: solo traccia, disco e n prendono una larghezza, come %track:2%; &quot;%1&quot; no.</source>
        <translation>Pattern not valid: only track, disc and n take a width, as in %track:2%; &quot;%1&quot; does not.</translation>
    </message>
    <message>
        <source>Schema non valido: il formato della data in %1 non contiene nessuno di YYYY, YY, MM, DD, hh, mm, ss.</source>
        <translation>Pattern not valid: the date format in %1 holds none of YYYY, YY, MM, DD, hh, mm, ss.</translation>
    </message>
</context>
</TS>
