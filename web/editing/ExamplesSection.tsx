import { useId, useState } from 'react';
import { exampleTemplates } from '../scene/examples';
import { examplePicture, galleryCategories, shownExamples, type GalleryCategory } from './exampleGallery';
import { quickSamples } from './exampleLoading';

export interface ExamplesProps {
  /** The controls are disabled or a gizmo drag runs. */
  disabled: boolean;
  onLoad(id: string): void;
}

/** The "02 / EXPLORE" section: three quick samples and the model library. */
export function ExamplesSection({ disabled, onLoad }: ExamplesProps) {
  return (
    <>
      <h2 className="section-heading">
        02 / EXPLORE <span className="subtle">Start with an example</span>
      </h2>
      <div className="samples">
        {quickSamples.map((sample) => (
          <button key={sample.id} type="button" disabled={disabled} onClick={() => onLoad(sample.id)}>
            <span className="sample-icon">{sample.glyph}</span>
            {sample.text}
          </button>
        ))}
      </div>
      <ExampleGallery disabled={disabled} onLoad={onLoad} />
    </>
  );
}

/** The model library: picture cards of the catalogue, filtered by category and search text. */
export function ExampleGallery({ disabled, onLoad }: ExamplesProps) {
  const [category, setCategory] = useState<GalleryCategory>('All');
  const [search, setSearch] = useState('');
  const searchId = useId();
  const shown = shownExamples(exampleTemplates, category, search);
  return (
    <details className="example-gallery">
      <summary>Model library · {exampleTemplates.length} more examples</summary>
      <p className="help">
        Original, editable models. Free to explore offline. Loading an example adds a revision; Undo restores your current model.
      </p>
      <label htmlFor={searchId}>Find an example</label>
      <input
        id={searchId}
        type="search"
        placeholder="Characters, balls, vehicles…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <div className="example-filters" role="group" aria-label="Example categories">
        {galleryCategories.map((name) => (
          <button key={name} type="button" aria-pressed={category === name} onClick={() => setCategory(name)}>
            {name}
          </button>
        ))}
      </div>
      {shown.length > 0 ? (
        <div className="example-grid">
          {shown.map((example) => (
            <button
              key={example.id}
              type="button"
              aria-label={`Load ${example.name}`}
              disabled={disabled}
              onClick={() => onLoad(example.id)}
            >
              <img src={examplePicture(example.id)} alt="" loading="lazy" width={240} height={200} />
              <strong>{example.name}</strong>
              <small>{example.description}</small>
            </button>
          ))}
        </div>
      ) : (
        <p className="help">No examples match. Try another name or category.</p>
      )}
    </details>
  );
}
