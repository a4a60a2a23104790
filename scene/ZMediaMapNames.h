// The reader through which the framework's registry and frame tick see the
// movie and sound maps; the scene library installs it when it registers its classes.
#pragma once

class IZMediaMapNames;

IZMediaMapNames* ZSceneMediaMapNames();
