// Sound effects and music. Effects are loaded once by LoadSounds; each music file is
// opened again at every start. A sound that could not be loaded is reported on the
// console (the program then waits for a key there) and is afterwards silent.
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
