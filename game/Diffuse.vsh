#version 330 core
// Unlit vertex stage: world then view-projection; the vertex colour passes through
// (the device feeds white when the vertex has none).

uniform mat4 WorldMatrix;
uniform mat4 ViewProjMatrix;

layout(location = 0) in vec3 inPosition;
layout(location = 4) in vec4 inColour;

out vec4 vColour;

void main()
{
    gl_Position = ViewProjMatrix * (WorldMatrix * vec4(inPosition, 1.0));
    vColour = inColour;
}
