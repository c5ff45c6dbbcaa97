// Sound effects and music. Effects are loaded once by LoadSounds; each music file is
// opened again at every start. Sound is optional: with no sound device, or once the
// device goes away, the game says so in one line and plays on silently.
//
// A sound file that could not be loaded is reported on standard output, naming the
// file, and is afterwards silent. Only LoadSounds (at start-up) then waits for a key,
// and only when standard input is a terminal that can answer; a music file is
// reported once and never waited for, and is not tried again until the next
// LoadSounds.
#pragma once

void LoadSounds();
void PlayJumpSound();
void PlayCoinSound();
void PlayDeathSound();
void PlayPortalSound();
// Starts the menu music; the level music goes on if it plays.
void PlayMenuMusic();
// Stops the menu music and starts the level music from its beginning.
void PlayLevelMusic();
// Stops the level music and starts it again.
void RestartLevelMusic();
// Stops both musics.
void StopMusic();
