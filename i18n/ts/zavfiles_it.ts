<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>zav::Dialogs</name>
    <message>
        <source>Warning</source>
        <translation>Attenzione</translation>
    </message>
    <message>
        <source>Browse For Folder</source>
        <translation>Scegli una cartella</translation>
    </message>
    <message>
        <source>File System</source>
        <translation>File system</translation>
    </message>
</context>
<context>
    <name>zav::MessageWithList</name>
    <message>
        <source>Elenco completo</source>
        <translation>Elenco completo</translation>
    </message>
</context>
</TS>
