<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>FileDialogChooser</name>
    <message>
        <source>MP3 (*.mp3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WAV (*.wav)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Song:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Length :</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>elapsed minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>elapsed seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>track length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Songs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>songs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seek</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>seek</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>Enter Playlist Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmAbout</name>
    <message>
        <source>About Orvatune</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made by the Orvatune developers. Reach them on the issue tracker.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Library</name>
    <message>
        <source>A playlist name cannot contain &quot;/&quot;. Please enter a different name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A playlist name cannot contain a null character. Please enter a different name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be a playlist name. Please enter a different name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The playlist &quot;%1&quot; cannot be read: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist Not Read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The playlist &quot;%1&quot; cannot be read, so it cannot be changed. Choose it again once it can be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist already exists.Please enter a different name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist Exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Playlist Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The playlist &quot;%1&quot; cannot be created: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist Not Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Playlist selected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The playlist &quot;%1&quot; could not be saved: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist Not Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Playlist selected.Please select a playlist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Playlist Selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a playlist cannot hold a file name or folder that contains a double quote or a line break.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be added: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song Not Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files cannot be added: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 file was not added: not MP3 or WAV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files were not added: not MP3 or WAV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playlist &quot;%1&quot; already exists; &quot;%2&quot; was not added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a song to remove.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Song Selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The playlist &quot;%1&quot; was changed by another program and no longer holds &quot;%2&quot;. It is shown as it is now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song Not Removed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlaylistFile</name>
    <message>
        <source>it is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the song &quot;%1&quot; holds a double quote or a line break, which a playlist cannot store</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the song &quot;%1&quot; has a title or path too long for a playlist line</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a link to another file, and links are not written through</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusClock</name>
    <message>
        <source>date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Transport</name>
    <message>
        <source>An error occurred while playing the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid Song</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
