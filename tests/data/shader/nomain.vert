#version 120
// Compiles, but a program cannot link without the vertex stage's main.
vec4 Helper(vec4 v)
{
  return gl_ModelViewProjectionMatrix * v;
}
